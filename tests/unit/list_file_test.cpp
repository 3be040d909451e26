/*
 * Checks loading and saving of the position list and the click options against real files in a
 * temporary folder. A typical test writes raw bytes, calls init to fill the list, and compares the
 * normalized lines, the loss counters and the backup path; many then call savePara and compare the
 * bytes on disk. Two rules run through the tests: a load that loses something first keeps the
 * original bytes in a backup, and a save keeps the encoding the file already had.
 */
#include "storage/list_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "storage/codepage.h"
#include "storage/files.h"
#include "model/position_line.h"
#include "support/temp_folder.h"

using namespace tapvane;
using namespace tapvane::storage;

namespace {

struct ListFiles : ::testing::Test {
    tapvane::test::TempFolder tmp;
    // Built from tmp.root(), so tmp must stay declared above it: members are initialized in the
    // order of declaration.
    ProgramFolder folder{tmp.root()};
    PositionList list;

    std::string gbk(const std::string& utf8) { return encodeAnsi(utf8); }
};

}  // namespace

TEST_F(ListFiles, MissingFileIsCreatedEmpty) {
    list.append("stale");
    const InitResult r = init(folder, list, kLeft);
    EXPECT_TRUE(list.empty());
    // The stale line is gone, yet countChanged is false, so the flag does not simply compare the
    // list's size before and after the load.
    EXPECT_FALSE(r.countChanged);
    EXPECT_EQ(tmp.read("Tapvane.txt"), "");
}

TEST_F(ListFiles, LoadsCodePage936LinesInTheFullLayout) {
    // The click type of the first line names no button, so it takes the one passed to init: kRight
    // gives 单击.右键. The last line has no hotkey and gets the placeholder. Blank lines are skipped
    // and do not count as a loss, so no backup is made.
    tmp.write("Tapvane.txt",
              gbk("10 20 单击 F3\r\n\r\n   \r\n 35  412   双击.左键  F2 a`{Space`}b\r\n"
                  "1 2 默认\r\n"));
    const InitResult r = init(folder, list, kRight);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.line(0), "  10   20   单击.右键  F3 ");
    EXPECT_EQ(list.line(1), "  35  412   双击.左键  F2 a`{Space`}b");
    EXPECT_EQ(list.line(2), "   1    2      默认  <热键未定义> ");
    EXPECT_TRUE(r.countChanged);
    EXPECT_EQ(countCaption(list.size()), "3 个鼠标位置");
    EXPECT_EQ(r.backupPath, "");
}

TEST_F(ListFiles, AcceptsUtf8WithBomAndBareLineFeeds) {
    tmp.write("Tapvane.txt",
              "\xEF\xBB\xBF"
              "1 2 默认 F1\n3 4 双击.右键 F2 你好\n");
    init(folder, list, kLeft);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.line(1), "   3    4   双击.右键  F2 你好");
}

// A list as editors on Linux save it: UTF-8 without a mark. It loads with its click types and
// its Chinese text, and a save keeps it UTF-8; a code page 936 list and a new one stay 936.
TEST_F(ListFiles, UnmarkedUtf8ListLoadsAndIsWrittenBackAsUtf8) {
    const std::string utf8 = "1 2 单击.右键 F1 你好`{Space`}世界\n3 4 默认 Ctrl+F2\n";
    const std::vector<std::string> expected = {
        fullLayout("1", "2", "单击.右键", "F1", "你好`{Space`}世界"),
        fullLayout("3", "4", "默认", "Ctrl+F2", "")};
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no list file yet
        TextForm saved;
    };
    const Case cases[] = {
        {"UTF-8", utf8, TextForm::Utf8},
        {"code page 936", encodeAnsi(utf8), TextForm::Ansi},
        {"new", std::nullopt, TextForm::Ansi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A save follows the form of the file already there, so the file of the previous case must
        // go first. The "new" case depends on finding none.
        removeFile(folder.fn());
        if (c.file) {
            tmp.write("Tapvane.txt", *c.file);
            const InitResult r = init(folder, list, kLeft);
            EXPECT_EQ(list.lines(), expected);
            EXPECT_EQ(r.backupPath, "");
        } else {
            // Without a file there is nothing to load, so the same two lines are put in by hand
            // and all cases save equal content.
            list.clear();
            for (const std::string& line : expected) {
                list.append(line);
            }
        }
        list.setLine(1, fullLayout("3", "4", "双击.左键", "Ctrl+F2", "再见"));
        ASSERT_TRUE(savePara(folder, list, ClickOptions{}).ok());
        const std::string bytes = tmp.read("Tapvane.txt");
        EXPECT_EQ(detectTextForm(bytes), c.saved);
        const std::string text = expected[0] + "\r\n" +
                                 fullLayout("3", "4", "双击.左键", "Ctrl+F2", "再见") + "\r\n";
        // The bytes must match in full, so the UTF-8 list gains no byte-order mark, while the bare
        // line feeds it was read with become CRLF.
        EXPECT_EQ(bytes, c.saved == TextForm::Utf8 ? text : encodeAnsi(text));
    }
}

// A bad line no longer ends the loading, and nothing the file held is lost: its original
// bytes stay beside it even after the next save rewrites the file.
TEST_F(ListFiles, BadLinesAreSkippedAndTheOriginalIsKept) {
    const std::string original =
        gbk("1 2 默认 F1\r\nbroken\r\n3 4 默认 F2\r\n5 6 weird F3 t x\r\n");
    tmp.write("Tapvane.txt", original);
    const InitResult r = init(folder, list, kLeft);
    ASSERT_EQ(list.size(), 3u);
    // "broken" has too few fields and is dropped. The "weird" line stays but counts as altered:
    // its unknown click type becomes 默认 and its two text fields "t x" are lost. A space inside a
    // text has to be written as `{Space`}.
    EXPECT_EQ(r.dropped, 1u);
    EXPECT_EQ(r.altered, 1u);
    EXPECT_EQ(r.backupPath, folder.path("Tapvane.txt.bak"));
    EXPECT_EQ(tmp.read("Tapvane.txt.bak"), original);

    ASSERT_TRUE(savePara(folder, list, ClickOptions{}).ok());
    EXPECT_EQ(tmp.read("Tapvane.txt.bak"), original);
    EXPECT_EQ(
        decodeAnsi(tmp.read("Tapvane.txt")),
        "   1    2      默认  F1 \r\n   3    4      默认  F2 \r\n   5    6      默认  F3 \r\n");

    // A clean file makes no backup; a later lossy load never overwrites an older backup.
    PositionList again;
    EXPECT_EQ(init(folder, again, kLeft).backupPath, "");
    tmp.write("Tapvane.txt", "x\r\n");
    EXPECT_EQ(init(folder, again, kLeft).backupPath, folder.path("Tapvane.txt.1.bak"));
    EXPECT_EQ(tmp.read("Tapvane.txt.bak"), original);
}

TEST_F(ListFiles, LinesBeyondTheCapacityAreKeptInTheBackup) {
    std::string text;
    for (std::size_t i = 0; i < PositionList::kCapacity + 5; ++i) {
        text += std::to_string(i) + " 1 默认 F1\r\n";
    }
    tmp.write("Tapvane.txt", gbk(text));
    const InitResult r = init(folder, list, kLeft);
    EXPECT_EQ(list.size(), PositionList::kCapacity);
    // The five surplus lines are well formed, so they count as left out and not as dropped; the
    // backup still holds them.
    EXPECT_EQ(r.leftOut, 5u);
    EXPECT_EQ(r.dropped, 0u);
    EXPECT_EQ(tmp.read("Tapvane.txt.bak"), gbk(text));
}

TEST_F(ListFiles, SaveWritesListAndOptionsInOrder) {
    list.append(FormatPo("5 7"));
    // Neither the sign nor five digits are cut to fit the column: a wide coordinate pushes the
    // rest of the line to the right.
    list.append(fullLayout("-1920", "12345", "双击.右键", "Ctrl+Shift+F5", "中`{Enter`}"));
    ClickOptions o;
    o.returnAfterClick = true;
    o.rightButton = true;
    ASSERT_TRUE(savePara(folder, list, o).ok());
    EXPECT_EQ(tmp.read("Tapvane.txt"),
              gbk("   5    7      默认  <热键未定义>\r\n"
                  "-1920 12345   双击.右键  Ctrl+Shift+F5 中`{Enter`}\r\n"));
    EXPECT_EQ(tmp.read("Tapvane.ini"),
              "[Main]\r\nreturnAfterClick=1\r\nwindowOnTop=0\r\nClickHintSound=1\r\n"
              "DoubleClick=0\r\nLRClick=1\r\n");
    EXPECT_EQ(readOptions(folder.sfn()), o);

    // Reloading what was saved gives the same lines back.
    PositionList back;
    init(folder, back, kLeft);
    // The first line comes back with a trailing blank that the file does not have. Loading lays
    // the line out again with an empty text field, while FormatPo adds no blank after the
    // placeholder.
    EXPECT_EQ(back.lines(),
              (std::vector<std::string>{"   5    7      默认  <热键未定义> ",
                                        "-1920 12345   双击.右键  Ctrl+Shift+F5 中`{Enter`}"}));
}

// A first line that starts with the escapes of FF FE and would make the file well-formed
// UTF-16 is not written: the old list file stays, and the saver says so.
TEST_F(ListFiles, AListThatWouldReadInAnotherFormIsNotWritten) {
    tmp.write("Tapvane.txt", "old\r\n");
    // The escapes are U+DCFF and U+DCFE, which stand for the raw bytes FF and FE. With "12" and
    // CRLF the file would be FF FE 31 32 0D 0A, a mark and two whole UTF-16 units, and the next
    // load would read it as such. "12" is a literal of its own because its digits would otherwise
    // extend the hex escape before them.
    list.append(
        "\xED\xB3\xBF\xED\xB3\xBE"
        "12");
    const SaveResult r = savePara(folder, list, ClickOptions{});
    EXPECT_FALSE(r.listWritten);
    // The two files are written independently: refusing the list does not hold back the options.
    EXPECT_TRUE(r.settingsWritten);
    EXPECT_EQ(tmp.read("Tapvane.txt"), "old\r\n");
}

TEST_F(ListFiles, InvalidBytesSurviveALoadAndSave) {
    // "默认" in code page 936, then a text field with bytes that are not valid there.
    tmp.write("Tapvane.txt", "1 2 \xC4\xAC\xC8\xCF F1 \x81\xFF\x80z\r\n");
    init(folder, list, kLeft);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(savePara(folder, list, ClickOptions{}).ok());
    // Loading pads the coordinate columns again, but the undecodable bytes 81 FF 80 in the text
    // field return unchanged.
    EXPECT_EQ(tmp.read("Tapvane.txt"), "   1    2      \xC4\xAC\xC8\xCF  F1 \x81\xFF\x80z\r\n");
}

TEST_F(ListFiles, GarbageNeverCrashes) {
    std::string garbage;
    unsigned seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        // A fixed seed gives the same garbage on every run. Unsigned arithmetic wraps by
        // definition, and the shift below skips the low bits, which repeat quickly in such a
        // generator.
        seed = seed * 1103515245u + 12345u;
        garbage.push_back(static_cast<char>(seed >> 16));
    }
    // The line break ends the last garbage line, so the good line after it stands alone. That
    // guarantees one entry; garbage lines may happen to load too, hence "at least one" below.
    garbage += std::string(100, '\0') + "\r\n7 8 默认 F9\r\n";
    tmp.write("Tapvane.txt", garbage);
    const InitResult r = init(folder, list, kLeft);
    EXPECT_GE(list.size(), 1u);
    EXPECT_EQ(tmp.read("Tapvane.txt.bak"), garbage);
    EXPECT_NE(r.backupPath, "");
}

TEST_F(ListFiles, OddLinesLoadAndTheOriginalIsKept) {
    std::string manyFields = "1 2 默认 F1";
    for (int i = 0; i < 10000; ++i) {
        manyFields += " f";
    }
    const std::string original = gbk(
        manyFields + "\r\nabc def 默认 F2\r\n123456789012345678901234567890 -99999 默认 F3\r\n");
    tmp.write("Tapvane.txt", original);
    const InitResult r = init(folder, list, kLeft);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.line(0), "   1    2      默认  F1 ");
    EXPECT_EQ(list.line(1), " abc  def      默认  F2 ");
    EXPECT_EQ(list.line(2), "123456789012345678901234567890 -99999      默认  F3 ");
    // Only the first line counts as altered, because its ten thousand extra fields are discarded.
    // Coordinates are not checked for being numbers or for their size: "abc" and a 30-digit x are
    // kept as they are.
    EXPECT_EQ(r.altered, 1u);
    EXPECT_EQ(tmp.read("Tapvane.txt.bak"), original);
}

TEST_F(ListFiles, HundredMegabyteFileLoadsWithoutHanging) {
    // 104,857,600 bytes without a break form a single line with a single field. It is dropped
    // whole, and the good line after it must still load.
    std::string big(100u << 20, 'x');
    big += "\r\n1 2 默认 F1\r\n";
    tmp.write("Tapvane.txt", big);
    const InitResult r = init(folder, list, kLeft);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(r.dropped, 1u);
}

TEST_F(ListFiles, WorkingFilesAreFoundWhateverTheirLetterCase) {
    tmp.write("tapvane.TXT", gbk("1 2 默认 F1\r\n"));
    tmp.write("TAPVANE.ini", "[main]\r\nclickhintsound=0\r\n");
    init(folder, list, kLeft);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(readOptions(folder.sfn()).clickHintSound);
    ASSERT_TRUE(savePara(folder, list, ClickOptions{}).ok());
    // The listing shows that the save went into the existing files: no second pair in the usual
    // spelling appeared beside them.
    EXPECT_EQ(listFiles(tmp.root()), (std::vector<std::string>{"TAPVANE.ini", "tapvane.TXT"}));
    // A key already present keeps its spelling and its place and gets the new value; the missing
    // ones are appended in the usual order.
    EXPECT_EQ(tmp.read("TAPVANE.ini"),
              "[main]\r\nclickhintsound=1\r\nreturnAfterClick=0\r\nwindowOnTop=0\r\n"
              "DoubleClick=0\r\nLRClick=0\r\n");
}

TEST(Options, ReadRulesAndDefaults) {
    tapvane::test::TempFolder tmp;
    struct Case {
        std::string file;
        ClickOptions expected;
    };
    ClickOptions allOff;
    // The hint sound is the only option that is on by default, so turning it off leaves every
    // option off.
    allOff.clickHintSound = false;
    ClickOptions defaults;
    ClickOptions allOn{true, true, true, true, true};
    const Case cases[] = {
        {"[Main]\r\nClickHintSound=0\r\n", allOff},
        {"", defaults},
        {"[Main]\r\nReturnAfterClick=yes\r\nwindowOnTop=2\r\nClickHintSound=\r\n", defaults},
        {"[main]\r\nreturnafterclick=1\r\nWINDOWONTOP=1\r\nClickHintSound=1\r\nDoubleClick=1\r\n"
         "LRClick=1\r\n",
         allOn},
        {"[Other]\r\nClickHintSound=0\r\n", defaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        tmp.write("Tapvane.ini", c.file);
        EXPECT_EQ(readOptions(tmp.path("Tapvane.ini")), c.expected);
    }
    // The length is given because the literal contains NUL bytes; without it the string would end
    // at the first one, after 13 of the 24 bytes. Recount it when changing the text.
    tmp.write("Tapvane.ini", std::string("\x01\x02\xFF\xFE garbage \0\0 [Main\r\n=", 24));
    EXPECT_EQ(readOptions(tmp.path("Tapvane.ini")), defaults);
    EXPECT_EQ(readOptions(tmp.path("missing.ini")), defaults);
}

// A settings file with a byte-order mark keeps it when the options are written, as it does
// through WriteIniKey, instead of being turned into code page 936.
TEST(Options, WritingKeepsTheFilesForm) {
    tapvane::test::TempFolder tmp;
    const std::string utf16 =
        encodeText("[Main]\r\nCurrentConfigFile=方案一\r\n", TextForm::Utf16LeBom);
    tmp.write("Tapvane.ini", utf16);
    ClickOptions o;
    o.doubleClick = true;
    ASSERT_TRUE(writeOptions(tmp.path("Tapvane.ini"), o));
    const std::string after = tmp.read("Tapvane.ini");
    EXPECT_EQ(detectTextForm(after), TextForm::Utf16LeBom);
    // decodeAnsi follows the mark and leaves it out of its result. The key that is not an option
    // stays in place, and the options are added after it.
    EXPECT_EQ(decodeAnsi(after),
              "[Main]\r\nCurrentConfigFile=方案一\r\nreturnAfterClick=0\r\nwindowOnTop=0\r\n"
              "ClickHintSound=1\r\nDoubleClick=1\r\nLRClick=0\r\n");
    EXPECT_EQ(readOptions(tmp.path("Tapvane.ini")), o);
}

#ifndef _WIN32
// The copy of a private list is as private as the list.
TEST_F(ListFiles, TheBackupKeepsTheListsMode) {
    namespace fs = std::filesystem;
    tmp.write("Tapvane.txt", gbk("1 2 默认 F1\r\nbroken\r\n"));
    // Only the owner may read and write the list. A file created with usual defaults would often
    // be readable by others too, so the equal mode below shows that it was carried over.
    fs::permissions(tmp.path("Tapvane.txt"), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(init(folder, list, kLeft).backupPath, folder.path("Tapvane.txt.bak"));
    EXPECT_EQ(fs::status(tmp.path("Tapvane.txt.bak")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}
#endif
