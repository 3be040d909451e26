// The program started on damaged and unusual files, and saving where saving cannot work. Every
// case has a defined outcome and none crashes or hangs. Nothing the files held is lost: what the
// loader cannot keep stays in a backup beside the list, a failed save leaves the old files as
// they were, and the user is told once.

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "keyclick/form1.h"
#include "model/position_line.h"
#include "platform/fake/fake_platform.h"
#include "storage/codepage.h"
#include "storage/files.h"
#include "storage/ini.h"
#include "storage/list_file.h"
#include "support/recording_views.h"
#include "support/temp_folder.h"

namespace tapvane::testing {
namespace {

namespace fs = std::filesystem;
using storage::ClickOptions;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string corpus(const std::string& name) {
    std::ifstream in(std::string(TAPVANE_CORPUS_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

// The main window on the fake platform over its own temporary folder (or `dir` inside it).
struct Program {
    tapvane::test::TempFolder tmp;
    platform::FakePlatform fake;
    ScriptedPrompts scripted;
    GuardedPrompts prompts{scripted};
    RecordingForm1View view;
    RecordingView form8View;
    std::unique_ptr<Form1> form;

    explicit Program(const std::string& dir = {}) {
        form = std::make_unique<Form1>(
            storage::ProgramFolder(dir.empty() ? tmp.root() : tmp.path(dir)), fake.platform(),
            prompts);
        form->attach(&view, &form8View, nullptr);
    }
    std::vector<std::string> reloaded() const {
        PositionList list;
        storage::init(form->folder(), list, kLeft);
        return list.lines();
    }
};

const std::string kSaveWarning = std::string("warn: ") + captions::kSaveFailed;

// Lines of the decoded text, for checking that a rewrite kept them.
std::vector<std::string> textLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : storage::decodeAnsi(bytes)) {
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    lines.push_back(line);
    std::erase(lines, std::string());
    return lines;
}

bool keptInOrder(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::size_t at = 0;
    for (const std::string& line : after) {
        if (at < before.size() && line == before[at]) {
            ++at;
        }
    }
    return at == before.size();
}

// The fields of each line of a list file's text, as the loader splits them: what a save must
// give back for a file it writes over without a copy. A bare click type gains the default
// button on loading, as the line means.
std::vector<std::vector<std::string>> fieldsOf(const std::string& bytes) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : textLines(bytes)) {
        std::vector<std::string> fields = splitLine(line);
        std::erase(fields, std::string());
        if (fields.size() >= 3 && (fields[2] == kSingle || fields[2] == kDouble)) {
            fields[2] += "." + std::string(kLeft);
        }
        if (!fields.empty()) {
            out.push_back(std::move(fields));
        }
    }
    return out;
}

// The lines of a file's text with their ends, but for those the program writes itself: the
// option keys, the scheme record and the section header they go under.
std::string withoutOwnLines(const std::string& bytes) {
    const std::string text = storage::decodeAnsi(bytes);
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        end = end == std::string::npos            ? text.size()
              : text.compare(end, 2, "\r\n") == 0 ? end + 2
                                                  : end + 1;
        const std::string line = text.substr(start, end - start);
        std::string name = line.substr(0, line.find('='));
        std::erase(name, ' ');
        for (char& ch : name) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        if (name.find_first_of("\r\n") != std::string::npos) {
            name.resize(name.find_first_of("\r\n"));
        }
        static const char* const kOwn[] = {
            "returnafterclick", "windowontop",       "clickhintsound", "doubleclick",
            "lrclick",          "currentconfigfile", "[main]"};
        if (std::find(std::begin(kOwn), std::end(kOwn), name) == std::end(kOwn)) {
            out += line;
        }
        start = end;
    }
    return out;
}

// Every original is either on disk as it was but for the lines the program writes itself, in
// its copy beside it, or, for a list, whose lines the program writes in its own layout, held
// line for line (and field for field) by the file now, before any lines added since.
void expectOriginalKept(const Program& p, const std::string& name, const std::string& original) {
    const std::string now = p.tmp.read(name);
    for (int n = 0; n < 3; ++n) {
        const std::string copy = n == 0 ? name + ".bak" : name + "." + std::to_string(n) + ".bak";
        if (p.tmp.exists(copy) && p.tmp.read(copy) == original) {
            return;
        }
    }
    if (name != "Tapvane.txt") {
        EXPECT_EQ(withoutOwnLines(now), withoutOwnLines(original))
            << name << " was written over and its original is nowhere";
        EXPECT_EQ(storage::detectTextForm(now), storage::detectTextForm(original));
        return;
    }
    const auto before = fieldsOf(original);
    auto after = fieldsOf(now);
    after.resize(std::min(after.size(), before.size()));
    EXPECT_EQ(after, before) << name << " was written over and its original is nowhere";
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST(Corpus, ListFiles) {
    struct Case {
        std::string name;
        std::string bytes;
        std::size_t lines;  // loaded
        bool backup;        // the original bytes kept as Tapvane.txt.bak, and the user told
        // Where the file's encoding had to be guessed: UTF-8 text (with a mark, raw bytes where
        // they are not UTF-8) that loads as the same lines.
        const char* meant = nullptr;
        // The form the list is saved in, when not the file's own.
        std::optional<storage::TextForm> savedForm = std::nullopt;
    };
    const std::string longLine = "1 2 默认 F1 " + std::string(300'000, 'x') + "\r\n";
    const Case cases[] = {
        // Runs of bytes that happen to hold three fields load as lines; the rest is dropped.
        {"garbage.bin", corpus("garbage.bin"), 4, true},
        // Undecodable bytes stay in their fields; an odd click type becomes 默认.
        {"invalid-gbk.txt", corpus("invalid-gbk.txt"), 4, true},
        {"utf16le.txt", corpus("utf16le.txt"), 2, false},
        {"utf16be.txt", corpus("utf16be.txt"), 1, false},
        // UTF-16 whose last unit is half a surrogate pair: the line before it loads; the broken
        // end is a line of one field, dropped.
        {"utf16-broken.txt", corpus("utf16-broken.txt"), 1, true,
         "\xEF\xBB\xBF"
         "1 2 默认 F1"},
        // UTF-16 missing its last byte: the lines load, the last character cut in half is kept
        // as its byte, which UTF-16 has no place for, so the list is saved as UTF-8 with a mark.
        {"utf16le-cut.txt", corpus("utf16le-cut.txt"), 2, true,
         "\xEF\xBB\xBF"
         "1 2 默认 F1 你好\r\n3 4 单击.左键 F2 中\x87",
         storage::TextForm::Utf8Bom},
        {"utf16be-cut.txt", corpus("utf16be-cut.txt"), 3, true,
         "\xEF\xBB\xBF"
         "1 2 默认 F1 你好\r\n3 4 单击.左键 F2 中文\r\n5 6 默认 F3 N"},
        // Unmarked lines in UTF-8 and code page 936 each read in their own form; bytes in neither
        // stay as they were.
        {"utf8-bad-byte.txt", corpus("utf8-bad-byte.txt"), 3, false,
         "\xEF\xBB\xBF"
         "10 20 默认 F1 你好\r\n30 40 单击.左键 F2 坏\xFF字\r\n"
         "50 60 双击.右键 <热键未定义> 第三行"},
        {"utf8-pasted-gbk.txt", corpus("utf8-pasted-gbk.txt"), 3, true,
         "\xEF\xBB\xBF"
         "10 20 默认 F1 你好\r\n30 40 单击.左键 F2 中文\r\n"
         "50 60 双击.右键 <热键未定义> 第三行"},
        {"gbk-pasted-utf8.txt", corpus("gbk-pasted-utf8.txt"), 3, true,
         "\xEF\xBB\xBF"
         "10 20 单击.左键 F1 中文\r\n30 40 双击.左键 <热键未定义> 文字\r\n"
         "50 60 默认 F3 你好"},
        {"utf8-bom.txt", corpus("utf8-bom.txt"), 2, false},
        // UTF-8 without a mark and with bare line feeds, as editors on Linux write it.
        {"utf8.txt", corpus("utf8.txt"), 3, false},
        // NULs are field content; a line of NULs alone is one field and dropped.
        {"nul-bytes.txt", corpus("nul-bytes.txt"), 2, true},
        // Fields past the fifth are dropped from the line, and kept in the backup.
        {"ten-thousand-fields.txt", corpus("ten-thousand-fields.txt"), 2, true},
        // Nine blanks split off an empty field, which is skipped.
        {"nine-blanks.txt", corpus("nine-blanks.txt"), 2, false},
        // Made here: old Mac line ends, a typed text of 300 kB (kept whole), a line of 5,000
        // fields, and a byte-order mark alone.
        {"CR line ends", storage::encodeAnsi("1 2 默认 F1\r3 4 单击 F2\r"), 2, false},
        {"a 300 kB line", storage::encodeAnsi(longLine + longLine), 2, false},
        {"5,000 fields", storage::encodeAnsi("1 2 默认 F1" + repeated(" f", 4996) + "\r\n"), 1,
         true},
        {"a mark alone", "\xEF\xBB\xBF", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& original = c.bytes;
        Program p;
        p.tmp.write("Tapvane.txt", original);
        p.form->Form_Load();
        const std::vector<std::string> lines = p.form->list().lines();
        EXPECT_EQ(lines.size(), c.lines);
        if (c.meant != nullptr) {
            EXPECT_EQ(lines, storage::loadedLines(c.meant, kLeft))
                << "the lines it was meant to hold";
        }
        EXPECT_EQ(p.tmp.exists("Tapvane.txt.bak"), c.backup);
        if (c.backup) {
            EXPECT_EQ(p.tmp.read("Tapvane.txt.bak"), original);
            ASSERT_EQ(p.scripted.shown.size(), 1u);
            EXPECT_THAT(p.scripted.shown[0], HasSubstr("Tapvane.txt.bak"));
        } else {
            EXPECT_THAT(p.scripted.shown, IsEmpty());
        }
        const std::size_t told = p.scripted.shown.size();
        p.form->savePara();
        EXPECT_EQ(p.scripted.shown.size(), told) << "the save adds no box";
        EXPECT_EQ(p.reloaded(), lines) << "what was saved loads as the same list";
        EXPECT_EQ(storage::detectTextForm(p.tmp.read("Tapvane.txt")),
                  c.savedForm.value_or(storage::detectTextForm(original)))
            << "the list is written back in its own form";
        expectOriginalKept(p, "Tapvane.txt", original);
        // A line more, written by the session's end (or, where the file's own form cannot
        // hold it, not written: the file stays as it was).
        p.form->captureCommand();
        p.form->sessionEnd(SessionEnd::Ending);
        expectOriginalKept(p, "Tapvane.txt", original);
    }
}

TEST(Corpus, SettingsFiles) {
    struct Case {
        std::string name;
        std::string bytes;
        ClickOptions read;
        bool written;  // whether the options could be written back
        bool copied;   // kept as Tapvane.ini.bak first, and the user told
        // From here on the original's bytes are still in the file after the write.
        const char* keptFrom = nullptr;
    };
    ClickOptions defaults;
    ClickOptions onTopRight;
    onTopRight.windowOnTop = onTopRight.rightButton = true;
    ClickOptions doubleClick;
    doubleClick.doubleClick = true;
    ClickOptions right;
    right.rightButton = true;
    ClickOptions onTop;
    onTop.windowOnTop = true;
    const Case cases[] = {
        // Random bytes hold lone CRs and LFs, which the writer would end in CR LF.
        {"settings-garbage.ini", corpus("settings-garbage.ini"), defaults, true, true},
        {"settings-utf16le.ini", corpus("settings-utf16le.ini"), onTopRight, true, false},
        // A NUL inside a key name is part of the name; one in a value is dropped on reading
        // but stays in the file.
        {"settings-nul.ini", corpus("settings-nul.ini"), doubleClick, true, false},
        // UTF-8 with a line pasted from a code page 936 file: each line read in its own form.
        {"settings-utf8-gbk-line.ini", corpus("settings-utf8-gbk-line.ini"), onTopRight, true,
         false, "[Links]"},
        // FF FE and an odd length: code page 936 bytes whose first line is no section. The
        // options written after it would make the file well-formed UTF-16, so they are not.
        {"settings-ff-fe.ini", corpus("settings-ff-fe.ini"), defaults, false, false},
        // Made here: bare line feeds, no end on the last line, a mark and CR line ends.
        {"LF line ends", "[Main]\nLRClick=1\n[Other]\nk=v\n", right, true, true},
        {"no end at the end", "[Main]\r\nwindowOnTop=1\r\n; note", onTop, true, true},
        {"a mark, CR line ends", "\xEF\xBB\xBF[Main]\rDoubleClick=1\r", doubleClick, true, true},
        {"plain text", "just a note, no key at all", defaults, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& original = c.bytes;
        Program p;
        p.tmp.write("Tapvane.ini", original);
        p.form->Form_Load();
        EXPECT_EQ(p.form->options(), c.read);
        EXPECT_EQ(p.tmp.exists("Tapvane.ini.bak"), c.copied);
        if (c.copied) {
            EXPECT_EQ(p.tmp.read("Tapvane.ini.bak"), original);
            ASSERT_EQ(p.scripted.shown.size(), 1u);
            EXPECT_THAT(p.scripted.shown[0], HasSubstr("Tapvane.ini.bak"));
            p.scripted.shown.clear();
        }
        p.form->savePara();
        const std::string after = p.tmp.read("Tapvane.ini");
        if (c.written) {
            EXPECT_THAT(p.scripted.shown, IsEmpty());
            EXPECT_EQ(storage::readOptions(p.form->folder().sfn()), c.read);
            if (!c.copied) {
                EXPECT_EQ(storage::detectTextForm(after), storage::detectTextForm(original));
                // Only the option keys changed: every other line is still there, in its order.
                std::vector<std::string> others = textLines(original);
                std::erase_if(others, [](const std::string& line) {
                    return line.starts_with("windowOnTop=") || line.starts_with("LRClick=") ||
                           line.starts_with("DoubleClick=");
                });
                EXPECT_TRUE(keptInOrder(others, textLines(after)));
            }
            if (c.keptFrom != nullptr) {
                EXPECT_NE(after.find(original.substr(original.find(c.keptFrom))),
                          std::string::npos);
            }
        } else {
            EXPECT_THAT(p.scripted.shown, ElementsAre(kSaveWarning));
            EXPECT_EQ(after, original);
        }
        expectOriginalKept(p, "Tapvane.ini", original);
        p.form->labelCmClick();
        p.form->sessionEnd(SessionEnd::Ending);
        expectOriginalKept(p, "Tapvane.ini", original);
        std::vector<std::string> expected = {"Tapvane.ini", "Tapvane.txt"};
        if (c.copied) {
            expected.insert(expected.begin() + 1, "Tapvane.ini.bak");
        }
        EXPECT_EQ(p.tmp.entries(), expected);
    }
}

TEST(Corpus, PointerFiles) {
    {
        // A scheme name that leads out of the program folder is refused and forgotten.
        Program p;
        p.tmp.write("Tapvane.inf", corpus("pointer-bad-name.inf"));
        p.form->Form_Load();
        EXPECT_THAT(p.scripted.shown,
                    ElementsAre(std::string("warn: ") + captions::kMissingScheme));
        EXPECT_EQ(p.form->currentSchemeName(), "");
        EXPECT_EQ(storage::ReadIniKey("Main", "CurrentConfigFile", p.tmp.path("Tapvane.inf")), "");
    }
    {
        // Garbage names no scheme: the program starts with its working files, the file as it was.
        // It is copied before anything can write it (New, Open, Save), and the user told.
        Program p;
        const std::string garbage = corpus("pointer-garbage.inf");
        p.tmp.write("Tapvane.inf", garbage);
        p.form->Form_Load();
        ASSERT_EQ(p.scripted.shown.size(), 1u);
        EXPECT_THAT(p.scripted.shown[0], HasSubstr("Tapvane.inf.bak"));
        EXPECT_EQ(p.tmp.read("Tapvane.inf"), garbage);
        EXPECT_EQ(p.tmp.read("Tapvane.inf.bak"), garbage);
        p.form->NewProj();
        EXPECT_EQ(storage::ReadIniKey("Main", "CurrentConfigFile", p.tmp.path("Tapvane.inf")), "");
        p.form->sessionEnd(SessionEnd::Ending);
        expectOriginalKept(p, "Tapvane.inf", garbage);
    }
}

// A list of a hundred megabytes, made here rather than kept in the tree: the first 32,767 lines
// load, the whole file is kept in the backup, the user is told, and the program saves what it
// holds.
TEST(Corpus, AHundredMegabyteList) {
    Program p;
    const std::string line = storage::encodeAnsi("  10   20   单击.左键  Ctrl+F3 文字\r\n");
    std::string big;
    big.reserve((100u << 20) + line.size());
    while (big.size() < (100u << 20)) {
        big += line;
    }
    p.tmp.write("Tapvane.txt", big);
    p.form->Form_Load();
    EXPECT_EQ(p.form->list().size(), PositionList::kCapacity);
    EXPECT_EQ(p.form->countText(), "32767 个鼠标位置");
    EXPECT_TRUE(p.tmp.read("Tapvane.txt.bak") == big);
    ASSERT_EQ(p.scripted.shown.size(), 1u);
    EXPECT_THAT(p.scripted.shown[0], HasSubstr("没有载入"));
    p.form->savePara();
    EXPECT_EQ(p.scripted.shown.size(), 1u);
    EXPECT_EQ(p.tmp.read("Tapvane.txt").size(), PositionList::kCapacity * line.size());
}

// Saves that cannot be made. The old files stay as they were and the user is told once.
struct Unsaveable : ::testing::Test {
    Program p;
    std::string list;      // the list file as last saved
    std::string settings;  // the settings file as last saved

    // Starts, captures a position and saves, then captures another that is not saved yet.
    void startAndEdit() {
        p.tmp.write("Tapvane.txt", storage::encodeAnsi("   1    2      默认  F1 \r\n"));
        p.form->Form_Load();
        p.fake.setCursor({5, 6});
        p.form->Timer1();
        p.form->captureCommand();
        p.form->savePara();
        ASSERT_THAT(p.scripted.shown, IsEmpty());
        list = p.tmp.read("Tapvane.txt");
        settings = p.tmp.read("Tapvane.ini");
        p.form->captureCommand();
        p.form->labelCmClick();
        ASSERT_EQ(p.form->list().size(), 3u);
    }
};

TEST_F(Unsaveable, AReadOnlyListFile) {
    startAndEdit();
    fs::permissions(p.tmp.path("Tapvane.txt"), fs::perms::owner_read | fs::perms::group_read);
    p.form->savePara();
    p.form->savePara();
    EXPECT_THAT(p.scripted.shown, ElementsAre(kSaveWarning));
    EXPECT_EQ(p.tmp.read("Tapvane.txt"), list);
#ifdef _WIN32
    // Windows keeps one read-only attribute for every bit.
    EXPECT_EQ(fs::status(p.tmp.path("Tapvane.txt")).permissions() & fs::perms::owner_write,
              fs::perms::none);
#else
    EXPECT_EQ(fs::status(p.tmp.path("Tapvane.txt")).permissions(),
              fs::perms::owner_read | fs::perms::group_read);
#endif
}

TEST_F(Unsaveable, AFolderWhereTheListFileShouldBe) {
    startAndEdit();
    fs::remove(p.tmp.path("Tapvane.txt"));
    p.tmp.write("Tapvane.txt/inside", "kept");
    p.form->savePara();
    p.form->savePara();
    // Refused for what it is, and named.
    EXPECT_THAT(p.scripted.shown,
                ElementsAre("warn: 保存失败：“Tapvane.txt”" +
                            storage::refusalText(storage::WriteOutcome::NotRegularFile) +
                            captions::kSaveRefusedEnd));
    EXPECT_EQ(p.tmp.read("Tapvane.txt/inside"), "kept");
}

TEST(Corpus, AProgramFolderThatIsAFile) {
    Program p("plain");
    p.tmp.write("plain", "a file, not a folder");
    p.form->Form_Load();
    EXPECT_EQ(p.form->list().size(), 0u);
    p.form->savePara();
    p.form->savePara();
    EXPECT_THAT(p.scripted.shown, ElementsAre(kSaveWarning));
    EXPECT_EQ(p.tmp.read("plain"), "a file, not a folder");
}

#ifndef _WIN32
// A full disk, made by a file size limit in a child process: any write past 32 bytes fails
// with EFBIG (SIGXFSZ is ignored, or it would end the program instead).
TEST_F(Unsaveable, AFullDisk) {
    startAndEdit();
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{32, 32};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
        p.form->savePara();
        p.form->savePara();
        // The number of warnings, and whether they were the save warning.
        const bool right = !p.scripted.shown.empty() && p.scripted.shown.front() == kSaveWarning;
        _exit(static_cast<int>(p.scripted.shown.size()) + (right ? 10 : 0));
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the save was killed by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 11) << "one save warning";
    EXPECT_EQ(p.tmp.read("Tapvane.txt"), list);
    EXPECT_EQ(p.tmp.read("Tapvane.ini"), settings);
    EXPECT_THAT(p.tmp.entries(), ElementsAre("Tapvane.ini", "Tapvane.txt"));
}
#endif

}  // namespace
}  // namespace tapvane::testing
