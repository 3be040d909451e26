// What start-up tells of files it cannot take as they were: one box naming every copy it made,
// and files it cannot read left as they are; a full list says so when a key would add a line.

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "storage/files.h"
#include "storage/list_file.h"
#include "support/form1_fixture.h"

namespace tapvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kWarn = "warn: ";

struct LoadReport : Form1Test {
    // A second start of the program on the same folder, as the next session does.
    std::vector<std::string> restart() {
        ScriptedPrompts s;
        GuardedPrompts g{s};
        Form1 again{storage::ProgramFolder(tmp.root()), fake.platform(), g};
        again.Form_Load();
        return s.shown;
    }
};

TEST_F(LoadReport, OneBoxNamesEveryCopyAndTheNextStartIsQuiet) {
    const std::string list = storage::encodeAnsi(
        "1 2 默认 F1\r\n"
        "only-one-field\r\n"                                            // dropped
        "3 4 默认 F2 text and more\r\n"                                 // fields past the fifth
        "5 6 奇怪 F3\r\n");                                             // an unknown click type
    const std::string settings = "[Main]\nwindowOnTop=1\nnot a key\n";  // bare line feeds
    const std::string pointer = "garbage\r\x01\x02";  // a lone CR, no line end at the end
    tmp.write("Tapvane.txt", list);
    writeSettings(settings);
    tmp.write("Tapvane.inf", pointer);
    start();

    ASSERT_EQ(scripted.shown.size(), 1u);
    EXPECT_THAT(scripted.shown[0],
                AllOf(StartsWith(kWarn), HasSubstr("Tapvane.txt 中有 1 行无法读取"),
                      HasSubstr("有 2 行载入时有改动"), HasSubstr("Tapvane.txt.bak"),
                      HasSubstr("Tapvane.ini.bak"), HasSubstr("Tapvane.inf.bak")));
    EXPECT_EQ(tmp.read("Tapvane.txt.bak"), list);
    EXPECT_EQ(tmp.read("Tapvane.ini.bak"), settings);
    EXPECT_EQ(tmp.read("Tapvane.inf.bak"), pointer);
    EXPECT_TRUE(form.options().windowOnTop);

    form.savePara();
    form.NewProj();  // rewrites the pointer file
    form.savePara();
    EXPECT_EQ(scripted.shown.size(), 1u);
    // What the program wrote itself needs no copy, and the copies stay as they are.
    EXPECT_THAT(restart(), IsEmpty());
    EXPECT_EQ(tmp.read("Tapvane.ini.bak"), settings);
}

// Files the writers give back byte for byte (apart from the option keys they set) are not
// copied: the program's own files, and keys written with blanks or missing.
TEST_F(LoadReport, FilesTheWriterKeepsAreNotCopied) {
    writeList({"1 2 默认 F1", "3 4 单击 F2"});
    writeSettings("[Main]\r\nwindowOnTop = yes\r\n; a comment\r\n[Links]\r\nA=b\r\n");
    tmp.write("Tapvane.inf", "[Main]\r\nCurrentConfigFile=\r\n");
    start();
    form.savePara();
    EXPECT_THAT(scripted.shown, IsEmpty());
    EXPECT_THAT(tmp.entries(), ElementsAre("Tapvane.inf", "Tapvane.ini", "Tapvane.txt"));
    EXPECT_THAT(tmp.read("Tapvane.ini"), AllOf(HasSubstr("windowOnTop=0\r\n; a comment\r\n"),
                                               HasSubstr("[Links]\r\nA=b\r\n")));
}

// An earlier copy with other bytes is never overwritten: the next free number is used, named in
// the box, and the copy keeps the permission bits of its source.
TEST_F(LoadReport, ACopyNeverOverwritesAnotherAndKeepsTheSourcesMode) {
    tmp.write("Tapvane.ini.bak", "an older copy");
    writeSettings("[Main]\nClickHintSound=0\n");
#ifndef _WIN32
    fs::permissions(tmp.path("Tapvane.ini"), fs::perms::owner_read | fs::perms::owner_write);
#endif
    start();
    ASSERT_EQ(scripted.shown.size(), 1u);
    EXPECT_THAT(scripted.shown[0], HasSubstr("Tapvane.ini.1.bak"));
    EXPECT_EQ(tmp.read("Tapvane.ini.bak"), "an older copy");
    EXPECT_EQ(tmp.read("Tapvane.ini.1.bak"), "[Main]\nClickHintSound=0\n");
#ifndef _WIN32
    EXPECT_EQ(fs::status(tmp.path("Tapvane.ini.1.bak")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
#endif
}

// A list whose encoding had to be guessed is copied and told of once; what the program wrote
// back loads at the next starts without another copy or box, also where it keeps bytes that
// decode in no form. A list whose only odd bytes are such bytes, in UTF-8 or code page 936, is
// written back byte for byte, so it needs no copy at all.
TEST_F(LoadReport, AGuessedEncodingIsToldOfOnceAcrossStarts) {
    struct Case {
        const char* name;
        std::string bytes;
        bool copied;
    };
    const Case cases[] = {
        {"UTF-8 with a line from code page 936",
         "1 2 \xE9\xBB\x98\xE8\xAE\xA4 F1 \xE4\xBD\xA0\xE5\xA5\xBD\r\n"
         "3 4 " + storage::encodeAnsi("单击.左键 F2 中文") + "\r\n",
         true},
        {"UTF-8 with a stray byte",
         "1 2 \xE9\xBB\x98\xE8\xAE\xA4 F1 \xE4\xBD\xA0\xFF\xE5\xA5\xBD\r\n", false},
        {"code page 936 with a byte of neither", storage::encodeAnsi("1 2 默认 F1 a") + "\xFF\r\n",
         false},
    };
    // A start that ends with the session's save; what it told.
    const auto startAndEnd = [&] {
        ScriptedPrompts s;
        GuardedPrompts g{s};
        Form1 again{storage::ProgramFolder(tmp.root()), fake.platform(), g};
        again.Form_Load();
        EXPECT_TRUE(again.sessionEnd(SessionEnd::Saving));
        return s.shown;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(storage::toPath(tmp.path("Tapvane.txt.bak")));
        tmp.write("Tapvane.txt", c.bytes);
        EXPECT_EQ(startAndEnd().size(), c.copied ? 1u : 0u);
        EXPECT_EQ(tmp.exists("Tapvane.txt.bak"), c.copied);
        if (!c.copied) {
            EXPECT_NE(tmp.read("Tapvane.txt").find("\xFF"), std::string::npos);
        }
        for (int run = 0; run < 2; ++run) {
            EXPECT_THAT(startAndEnd(), IsEmpty()) << "start " << run + 2;
        }
        EXPECT_FALSE(tmp.exists("Tapvane.txt.1.bak"));
    }
}

// Without a copy, a settings file the rewrite would change is not written, and the box says so.
TEST_F(LoadReport, ASettingsFileThatCannotBeCopiedIsNotWritten) {
    for (int n = 0; n < 100; ++n) {
        tmp.makeFolder(n == 0 ? "Tapvane.ini.bak" : "Tapvane.ini." + std::to_string(n) + ".bak");
    }
    const std::string settings = "[Main]\nwindowOnTop=1\n";
    writeSettings(settings);
    start();
    ASSERT_EQ(scripted.shown.size(), 1u);
    EXPECT_THAT(scripted.shown[0], HasSubstr(captions::kOriginalNotKept));
    form.savePara();
    EXPECT_EQ(tmp.read("Tapvane.ini"), settings);
    EXPECT_THAT(scripted.shown, ElementsAre(::testing::_, kWarn + captions::kSaveFailed));
}

// A list longer than the program holds: the box says how many lines were left out and where
// they are; F12 and Alt+Z on the full list say that it is full and add nothing.
TEST_F(LoadReport, AListPastItsCapacity) {
    std::string text;
    for (std::size_t i = 0; i < PositionList::kCapacity + 3; ++i) {
        text += std::to_string(i % 1000) + " 20 默认 F3\r\n";
    }
    tmp.write("Tapvane.txt", text);
    start();
    ASSERT_EQ(scripted.shown.size(), 1u);
    EXPECT_THAT(scripted.shown[0], AllOf(HasSubstr("有 3 行超出 32767 行的上限，没有载入"),
                                         HasSubstr("Tapvane.txt.bak")));
    EXPECT_EQ(tmp.read("Tapvane.txt.bak"), text);

    press({vk::kF12});
    form.captureCommand();
    const std::string full = kWarn + captions::kListFull;
    EXPECT_THAT(scripted.shown, ElementsAre(::testing::_, full, full));
    EXPECT_EQ(form.list().size(), PositionList::kCapacity);
    EXPECT_FALSE(form.form8().isOpen()) << "no dialog for a line that was not added";
}

// How a list line changes on loading, and whether it is counted: a line that loads as it was
// (whatever its length) needs no copy; one that loses anything is counted.
TEST_F(LoadReport, EveryLossOfALineIsCounted) {
    const std::string longText(3'000'000, 'x');
    std::string fields = "1 2 默认 F1";
    for (int i = 0; i < 5000; ++i) {
        fields += " f" + std::to_string(i);
    }
    struct Case {
        std::string line;
        std::size_t dropped;
        std::size_t altered;
    };
    const Case cases[] = {
        {"1 2 默认 F1 " + longText, 0, 0},        // a typed text of three million bytes
        {"1 2 默认 " + longText, 0, 0},           // a hotkey field no key has
        {"1 2 单击 Ctrl+Shift+Alt+F13 t", 0, 0},  // a hotkey the table lacks
        {fields, 0, 1},                           // 5,000 fields
        {"1 2 默认 F1 a b", 0, 1},                // a text with a blank
        {"1 2 左键 F1", 0, 1},                    // no click type
        {longText, 1, 0},                         // one field of three million bytes
        {"1 2", 1, 0},                            // two fields
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        PositionList list;
        tmp.write("Tapvane.txt", storage::encodeAnsi(c.line + "\r\n"));
        fs::remove(storage::toPath(tmp.path("Tapvane.txt.bak")));
        const storage::InitResult r =
            storage::init(storage::ProgramFolder(tmp.root()), list, kLeft);
        EXPECT_EQ(r.dropped, c.dropped);
        EXPECT_EQ(r.altered, c.altered);
        EXPECT_EQ(r.backupMade, c.dropped + c.altered > 0);
        if (c.dropped + c.altered == 0) {
            // Saved and loaded again, the line is the same.
            ASSERT_EQ(list.size(), 1u);
            storage::savePara(storage::ProgramFolder(tmp.root()), list, {});
            EXPECT_EQ(storage::loadedLines(tmp.read("Tapvane.txt"), kLeft), list.lines());
        }
    }
}

#ifndef _WIN32
// Runs `body` in a child process that cannot read files it has no permission for: the test's
// own when it is not the superuser, otherwise one that gave its rights up to the user "nobody"
// (uid 65534), the folder handed over to it first. Its exit code is the result.
int runWithoutPrivileges(const std::string& folder, const std::function<int()>& body) {
    if (geteuid() != 0) {
        return body();
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        lchown(entry.path().c_str(), 65534, 65534);
    }
    chown(folder.c_str(), 65534, 65534);
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(99);
        }
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// A list file that cannot be read: the box says so and why; the list starts empty and every
// save, the session's last one too, leaves the file as it was, with no further box.
TEST_F(LoadReport, AnUnreadableListIsToldOfAndNeverWrittenOver) {
    const std::string list = storage::encodeAnsi("1 2 默认 F1\r\n");
    tmp.write("Tapvane.txt", list);
    // Write-only: a file nobody may write to is left alone by every writer anyway.
    fs::permissions(tmp.path("Tapvane.txt"), fs::perms::owner_write);
    const int result = runWithoutPrivileges(tmp.root(), [&] {
        start();
        const std::vector<std::string> atStart = scripted.shown;
        press({vk::kF12});  // a capture, saved
        form.form8().cancel();
        form.savePara();
        const bool ended = form.sessionEnd(SessionEnd::Ending);
        const bool told = atStart.size() == 1 &&
                          atStart[0].find(captions::kReadDenied) != std::string::npos &&
                          atStart[0].find("Tapvane.txt") != std::string::npos &&
                          atStart[0].find("Permission denied") != std::string::npos;
        return (told ? 1 : 0) | (scripted.shown.size() == 1 ? 2 : 0) |
               (form.list().size() == 1 ? 4 : 0) | (!ended ? 8 : 0) |
               (storage::readOptions(form.folder().sfn()) == form.options() ? 16 : 0);
    });
    if (result == 99) {
        GTEST_SKIP() << "no unprivileged user to read as";
    }
    EXPECT_TRUE(result & 1) << "the box names the file and why it cannot be read";
    EXPECT_TRUE(result & 2) << "one box for all of it";
    EXPECT_TRUE(result & 4) << "the list works in memory";
    EXPECT_TRUE(result & 8) << "the session's save says the list was not written";
    EXPECT_TRUE(result & 16) << "the options are still saved";
    fs::permissions(tmp.path("Tapvane.txt"), fs::perms::owner_read);
    EXPECT_EQ(tmp.read("Tapvane.txt"), list);
    EXPECT_FALSE(tmp.exists("Tapvane.txt.bak"));
}
#else
// A list file another program holds open without sharing it: the box says it is in use, and
// no save writes over it while the program runs, not even once the other program let it go.
TEST_F(LoadReport, AListHeldByAnotherProgramIsToldOfAndNeverWrittenOver) {
    const std::string list = storage::encodeAnsi("1 2 默认 F1\r\n");
    tmp.write("Tapvane.txt", list);
    HANDLE held = CreateFileW(storage::toPath(tmp.path("Tapvane.txt")).c_str(), GENERIC_READ, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    start();
    ASSERT_EQ(scripted.shown.size(), 1u);
    EXPECT_THAT(scripted.shown[0],
                AllOf(HasSubstr(captions::kReadInUse), HasSubstr("Tapvane.txt")));
    press({vk::kF12});
    form.form8().cancel();
    form.savePara();
    CloseHandle(held);
    form.savePara();
    EXPECT_FALSE(form.sessionEnd(SessionEnd::Ending));
    EXPECT_EQ(scripted.shown.size(), 1u);
    EXPECT_EQ(tmp.read("Tapvane.txt"), list);
    EXPECT_TRUE(tmp.exists("Tapvane.ini"));
}
#endif

}  // namespace
}  // namespace tapvane::testing
