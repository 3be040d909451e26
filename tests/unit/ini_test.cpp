/*
 * Pins down how INI profiles are read and changed, first as text in memory with iniGet and iniSet,
 * then as files on disk with ReadIniKey and WriteIniKey. iniSet returns the whole new text, or no
 * value when it refuses; WriteIniKey returns zero when it refuses or fails, and the file must then
 * keep its old bytes. Line ends may be CR LF, LF or a lone CR on the way in and are CR LF after a
 * write. The sample profiles are constants and each file test has its own TempFolder, so the tests
 * need no order.
 */
#include "storage/ini.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/ascii.h"
#include "storage/files.h"
#include "support/temp_folder.h"

namespace tapvane::storage {
namespace {

using test::TempFolder;
using ::testing::ElementsAre;
using namespace std::string_literals;

// A profile as other writers leave them: hand edits, other tools, old versions.
const std::string kForeignFile =
    "top=before any section\r\n"
    "[Main]\r\n"
    "returnAfterClick=1\r\n"
    "  spaced key  =  spaced value  \r\n"
    "\r\n"
    "; commented=no\r\n"
    "quoted=\"  in quotes  \"\r\n"
    "single='x'\r\n"
    "mismatched=\"x'\r\n"
    "lonequote=\"\r\n"
    "empty=\r\n"
    "dup=first\r\n"
    "dup=second\r\n"
    "no equals sign\r\n"
    "eq=a=b\r\n"
    "tab\t=\tvalue\t\r\n"
    "[ Other ]\r\n"
    "key=other\r\n"
    "[main]\r\n"
    "later=in a second Main section\r\n"
    "[CR only]\r"
    "one=1\r"
    "[LF only]\n"
    "two=2\n"
    "[Last]\n"
    "final=no newline at the end";

// A missing section, a missing key and an empty value all read as "", so a caller cannot tell them
// apart. Names match without regard to ASCII case or surrounding blanks. The first section of a
// name is the one searched: "later" stands under a second [main] and is not found.
TEST(IniGet, ReadsFilesOtherWritersProduce) {
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Quotes come off only as a matching pair: 'x' gives x, while "x' and a single " stay as
    // written. Blanks inside the quotes survive. The line splits at its first equals sign, so
    // eq=a=b gives a=b.
    const Case cases[] = {
        {"Main", "ReturnAfterClick", "1"},
        {"MAIN", "returnafterclick", "1"},
        {"Main", "spaced key", "spaced value"},
        {" Main\t", " spaced key ", "spaced value"},
        {"Main", "quoted", "  in quotes  "},
        {"Main", "single", "x"},
        {"Main", "mismatched", "\"x'"},
        {"Main", "lonequote", "\""},
        {"Main", "empty", ""},
        {"Main", "dup", "first"},
        {"Main", "eq", "a=b"},
        {"Main", "tab", "value"},
        {"Main", "; commented", ""},
        {"Main", "commented", ""},
        {"Main", "no equals sign", ""},
        {"Main", "later", ""},
        {"Main", "top", ""},
        {"Main", "key", ""},
        {"Other", "key", "other"},
        {"CR only", "one", "1"},
        {"LF only", "two", "2"},
        {"Last", "final", "no newline at the end"},
        {"Missing", "key", ""},
        {"", "top", ""},
        {"Main", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iniGet(kForeignFile, c.section, c.key), c.expected)
            << "[" << c.section << "] " << c.key;
    }
}

TEST(IniGet, DropsNulAndCutsLongValuesBetweenCharacters) {
    // The s suffix makes a std::string that carries the NULs; as a plain literal the text would
    // end after "k=a".
    EXPECT_EQ(iniGet("[S]\nk=a\0b\0\n"s, "S", "k"), "ab");

    const std::string exact(kMaxIniValueLength, 'x');
    EXPECT_EQ(iniGet("[S]\nk=" + exact + "\n", "S", "k"), exact);
    // A value at exactly the limit comes back whole; with two characters more it is cut back to
    // that same text.
    EXPECT_EQ(iniGet("[S]\nk=" + exact + "yz\n", "S", "k"), exact);

    std::string chinese;
    for (std::size_t i = 0; i < kMaxIniValueLength + 10; ++i) {
        chinese += "默";
    }
    const std::string cut = iniGet("[S]\nk=" + chinese, "S", "k");
    // The limit counts characters, not bytes: each 默 takes three bytes in UTF-8, so the cut text
    // has three times the limit in bytes.
    EXPECT_EQ(cut.size(), kMaxIniValueLength * std::string("默").size());
    // The size alone would also accept wrong bytes; being a prefix as well shows that the cut
    // falls between two characters.
    EXPECT_TRUE(chinese.starts_with(cut));
}

// Has LF line ends and none after the last line, so each expected text below also shows the
// conversion to CR LF and the line end added at the end.
const std::string kOwnFile =
    "; written by hand\n"
    "orphan=1\n"
    "\n"
    "[Main]\n"
    "  Key = old  \n"
    "other=2\n"
    "\n"
    "[Next]\n"
    "x=y";

// Compares the whole file, so a stray change on another line fails too. The rewritten line loses
// its padding ("  Key = old  " becomes "Key=new"), but the same line keeps its blanks when another
// key is set.
TEST(IniSet, ChangesOnlyTheOneLine) {
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        // In place, in the key's own spelling.
        {"main", "KEY",
         "; written by "
         "hand\r\norphan=1\r\n\r\n[Main]\r\nKey=new\r\nother=2\r\n\r\n[Next]\r\nx=y\r\n"},
        // After the last non-blank line of the section.
        {"Main", "added",
         "; written by hand\r\norphan=1\r\n\r\n[Main]\r\n  Key = old  \r\nother=2\r\nadded=new\r\n"
         "\r\n[Next]\r\nx=y\r\n"},
        {"Next", "added",
         "; written by hand\r\norphan=1\r\n\r\n[Main]\r\n  Key = old  \r\nother=2\r\n\r\n[Next]\r\n"
         "x=y\r\nadded=new\r\n"},
        // A key before any section is no key of any section.
        {"Main", "orphan",
         "; written by hand\r\norphan=1\r\n\r\n[Main]\r\n  Key = old  \r\nother=2\r\norphan=new\r\n"
         "\r\n[Next]\r\nx=y\r\n"},
        {" New ", " key ",
         "; written by hand\r\norphan=1\r\n\r\n[Main]\r\n  Key = old  \r\nother=2\r\n\r\n[Next]\r\n"
         "x=y\r\n[New]\r\nkey=new\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iniSet(kOwnFile, c.section, c.key, "new"), c.expected)
            << "[" << c.section << "] " << c.key;
    }
}

TEST(IniSet, EdgesOfSectionsAndDuplicates) {
    struct Case {
        const char* before;
        const char* after;  // with A/k set to "v"
    };
    // Only the first k in the first [A] changes. A comment ;k=1 or a bare k is not the key, so a
    // new line is added. In "[A]\rx=1\r\ry=2" each CR ends a line: the two in a row make a blank
    // line, y=2 still belongs to A, and k goes after it.
    const Case cases[] = {
        {"", "[A]\r\nk=v\r\n"},
        {"[A]", "[A]\r\nk=v\r\n"},
        {"[A]\r\n\r\n\r\n[B]\r\n", "[A]\r\nk=v\r\n\r\n\r\n[B]\r\n"},
        {"[A]\r\nk=1\r\nk=2\r\n[a]\r\nk=3\r\n", "[A]\r\nk=v\r\nk=2\r\n[a]\r\nk=3\r\n"},
        {"[A]\r\n;k=1\r\nk\r\n", "[A]\r\n;k=1\r\nk\r\nk=v\r\n"},
        {"[A]\rx=1\r\ry=2", "[A]\r\nx=1\r\n\r\ny=2\r\nk=v\r\n"},
        {"[B]\nk=1\n\n", "[B]\r\nk=1\r\n\r\n[A]\r\nk=v\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iniSet(c.before, "A", "k", "v"), c.after) << c.before;
    }
    // NUL bytes and everything else on other lines are kept as they are.
    const std::string binary = "[A]\r\nbin=\0\xFF\r\n"s;
    EXPECT_EQ(iniSet(binary, "A", "k", "v"), binary + "k=v\r\n");
}

TEST(IniSet, RefusesWhatWouldBreakTheFile) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // A line end in any part would start a line of its own. The key k=x would read back as key k
    // with value "x=v", and a leading [ or ; would make the line look like a header or a comment.
    // Names are judged after trimming, so blanks alone count as empty. An empty value is allowed,
    // as the random test below shows.
    const Case cases[] = {
        {"A\r\n[B]", "k", "v"}, {"A", "k\nx", "v"}, {"A", "k", "v\r\n[B]"}, {"A", "k", "v\r"},
        {"A", "k=x", "v"},      {"A", "[k]", "v"},  {"A", ";k", "v"},       {"A", " ;k", "v"},
        {"A", "", "v"},         {"A", " \t", "v"},  {"", "k", "v"},         {" ", "k", "v"},
        {"A]", "k", "v"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iniSet("[A]\r\nk=1\r\n", c.section, c.key, c.value), std::nullopt)
            << "[" << c.section << "] " << c.key << "=" << c.value;
    }
}

// Random profiles built from the kinds of lines real files have, with random line ends.
std::string randomProfile(std::mt19937& rng) {
    // "[ a ]" and "[A]" name the same section, so repeated sections and keys are common. "[",
    // "[A", "k" and "=v" are near misses: no closing bracket, no equals sign, no key name.
    static const char* const lines[] = {
        "[A]", "[ a ]", "[B]", "[",     "k=1", " K = 2 ",           "x='q'", ";k=3", "k",
        "",    "  ",    "=v",  "junk]", "[A",  "x = \"two words\"", "新=值", "k=",
    };
    static const char* const ends[] = {"\r\n", "\n", "\r"};
    std::uniform_int_distribution<std::size_t> line(0, std::size(lines) - 1);
    std::uniform_int_distribution<std::size_t> end(0, std::size(ends) - 1);
    std::uniform_int_distribution<int> count(0, 12);
    std::string text;
    for (int n = count(rng); n > 0; --n) {
        text += lines[line(rng)];
        text += ends[end(rng)];
    }
    // A fresh draw from 0 to 12, so 3 profiles in 13 lose their last byte. After CR LF that leaves
    // a lone CR, which still ends the line. The empty check is needed because pop_back on an empty
    // string is undefined.
    if (count(rng) < 3 && !text.empty()) {
        text.pop_back();  // a file cut before its last line end
    }
    return text;
}

TEST(IniSet, AWriteIsReadBackAndChangesNothingElse) {
    // No random profile contains a section C or a key y, so these choices exercise adding a
    // section or a key rather than replacing a line.
    const char* const sections[] = {"A", "b", "C"};
    const char* const keys[] = {"k", "K", "x", "新", "y"};
    const char* const values[] = {"v", "", "值 with spaces", "'quoted'"};
    // The fixed seed repeats the same profiles on each run, though another standard library's
    // distributions may yield different ones.
    std::mt19937 rng(1234);
    for (int i = 0; i < 3000; ++i) {
        const std::string before = randomProfile(rng);
        const std::string section = sections[rng() % std::size(sections)];
        const std::string key = keys[rng() % std::size(keys)];
        const std::string value = values[rng() % std::size(values)];
        const std::optional<std::string> after = iniSet(before, section, key, value);
        // Must be ASSERT: the next line dereferences the result.
        ASSERT_TRUE(after.has_value());
        // Expects what a minimal profile gives for the same value, not the raw value, since
        // reading strips quotes: 'quoted' comes back as quoted.
        ASSERT_EQ(iniGet(*after, section, key), iniGet("[S]\nk=" + value, "S", "k")) << before;
        for (const char* s : sections) {
            for (const char* k : keys) {
                // Skips the pair just written in any spelling; after setting A/k, A/K has rightly
                // changed as well.
                if (equalsIgnoringAsciiCase(s, section) && equalsIgnoringAsciiCase(k, key)) {
                    continue;
                }
                ASSERT_EQ(iniGet(*after, s, k), iniGet(before, s, k))
                    << "after setting [" << section << "] " << key << " in:\n"
                    << before;
            }
        }
        // The first write has already turned the line ends into CR LF, so repeating it must give
        // identical text.
        ASSERT_EQ(iniSet(*after, section, key, value), after) << "a second write changes more";
    }
}

TEST(IniFile, MissingFileReadsEmptyAndANewFileHasExactBytes) {
    TempFolder dir;
    const std::string file = dir.path("Tapvane.ini");
    EXPECT_EQ(ReadIniKey("Main", "key", file), "");
    EXPECT_NE(WriteIniKey("Main", "key", "value", file), 0);
    EXPECT_EQ(dir.read("Tapvane.ini"), "[Main]\r\nkey=value\r\n");
    EXPECT_EQ(ReadIniKey("main", "KEY", file), "value");
}

TEST(IniFile, TextIsCodePage936OnDisk) {
    TempFolder dir;
    dir.write("a.ini",
              "[\xC4\xAC\xC8\xCF]\r\nhotkey=<\xC8\xC8\xBC\xFC\xCE\xB4\xB6\xA8\xD2\xE5>\r\n");
    const std::string file = dir.path("a.ini");
    // The literals here are UTF-8 while the file holds code page 936, so finding the section at
    // all depends on decoding it.
    EXPECT_EQ(ReadIniKey("默认", "hotkey", file), "<热键未定义>");
    EXPECT_NE(WriteIniKey("默认", "action", "单击.左键", file), 0);
    EXPECT_EQ(dir.read("a.ini"),
              "[\xC4\xAC\xC8\xCF]\r\nhotkey=<\xC8\xC8\xBC\xFC\xCE\xB4\xB6\xA8\xD2\xE5>\r\n"
              "action=\xB5\xA5\xBB\xF7.\xD7\xF3\xBC\xFC\r\n");
}

TEST(IniFile, FileNameIsFoundInAnyLetterCaseAndWrittenInPlace) {
    TempFolder dir;
    dir.write("tapvane.INI", "[Main]\r\nreturnAfterClick=1\r\n; note\r\n");
    const std::string file = dir.path("Tapvane.ini");
    EXPECT_EQ(ReadIniKey("Main", "ReturnAfterClick", file), "1");
    EXPECT_NE(WriteIniKey("Main", "ReturnAfterClick", "0", file), 0);
    // A single entry shows that no second file appeared under the requested spelling and no
    // temporary file was left behind.
    EXPECT_THAT(dir.entries(), ElementsAre("tapvane.INI"));
    EXPECT_EQ(dir.read("tapvane.INI"), "[Main]\r\nreturnAfterClick=0\r\n; note\r\n");
}

TEST(IniFile, RefusedOrFailedWritesReturnZeroAndChangeNothing) {
    TempFolder dir;
    dir.write("plain.txt", "not a folder");
    dir.write("a.ini", "[Main]\nk=1\n");

    EXPECT_EQ(WriteIniKey("Main", "k", "2\r\n[Evil]", dir.path("a.ini")), 0);
    // A refused key must not create new.ini either; the folder listing at the end checks that.
    EXPECT_EQ(WriteIniKey("Main", "", "2", dir.path("new.ini")), 0);
    EXPECT_EQ(WriteIniKey("Main", "k", "2", dir.path("missing/a.ini")), 0);
    EXPECT_EQ(WriteIniKey("Main", "k", "2", dir.path("plain.txt/a.ini")), 0);

    // The LF line ends are still there: a refused write does not even convert them.
    EXPECT_EQ(dir.read("a.ini"), "[Main]\nk=1\n");
    EXPECT_EQ(dir.read("plain.txt"), "not a folder");
    EXPECT_THAT(dir.entries(), ElementsAre("a.ini", "plain.txt"));
}

#ifdef __linux__
TEST(IniFile, AWriteThatCannotCompleteKeepsTheOldFile) {
    // Tests may run as root, where permission bits stop nothing. A name this long leaves no
    // room for the temporary file's longer name (file names end at 255 bytes), so the write
    // fails after the old file has been read.
    TempFolder dir;
    // 250 + 4 = 254 bytes, a valid name one byte below the limit, so a temporary name two or more
    // bytes longer cannot be created.
    const std::string name = std::string(250, 'n') + ".ini";
    dir.write(name, "[Main]\r\nk=1\r\n");
    // Shows that the name itself can be opened, so the zero below comes from the write.
    EXPECT_EQ(ReadIniKey("Main", "k", dir.path(name)), "1");
    EXPECT_EQ(WriteIniKey("Main", "k", "2", dir.path(name)), 0);
    EXPECT_EQ(dir.read(name), "[Main]\r\nk=1\r\n");
    EXPECT_THAT(dir.entries(), ElementsAre(name));
}
#endif

std::string withoutLineEnds(std::string bytes) {
    std::erase_if(bytes, [](char c) { return c == '\r' || c == '\n'; });
    return bytes;
}

TEST(IniFile, BinaryGarbageKeepsEveryByteThroughAWrite) {
    TempFolder dir;
    std::mt19937 rng(42);
    // The leading x keeps the random bytes from forming a byte order mark at the start, which
    // would change how the file is read.
    std::string garbage = "x";
    while (garbage.size() < (64u << 10)) {
        garbage += static_cast<char>(rng() & 0xFF);
    }
    dir.write("garbage.ini", garbage);
    const std::string file = dir.path("garbage.ini");

    EXPECT_EQ(ReadIniKey("Main", "key", file), "");
    ASSERT_NE(WriteIniKey("Main", "key", "value", file), 0);
    EXPECT_EQ(ReadIniKey("Main", "key", file), "value");
    // Only line ends are rewritten (each becomes CR LF); every other byte is still there.
    const std::string after = dir.read("garbage.ini");
    // The garbage's last line is closed with CR LF before the new header; otherwise [Main] would
    // be joined to it and not be found.
    EXPECT_TRUE(after.ends_with("\r\n[Main]\r\nkey=value\r\n"));
    // EXPECT_TRUE on a comparison keeps 64 KB of binary out of the failure message, which
    // EXPECT_EQ would print.
    EXPECT_TRUE(withoutLineEnds(after) == withoutLineEnds(garbage) + "[Main]key=value");
}

TEST(IniFile, AHundredMegabyteFileIsReadAndWritten) {
    TempFolder dir;
    std::string big = "[Main]\r\n";
    const std::string filler = "filler=0123456789 abcdefghijklmnopqrstuvwxyz \xC4\xAC\xC8\xCF\r\n";
    // The loop stops less than one filler line past 100 MiB, so this reservation covers it without
    // reallocating.
    big.reserve((100u << 20) + filler.size());
    while (big.size() < (100u << 20)) {
        big += filler;
    }
    big += "last=found\r\n";
    dir.write("big.ini", big);
    const std::string file = dir.path("big.ini");

    EXPECT_EQ(ReadIniKey("Main", "last", file), "found");
    ASSERT_NE(WriteIniKey("Main", "added", "1", file), 0);
    const std::string after = dir.read("big.ini");
    EXPECT_EQ(after.size(), big.size() + std::string("added=1\r\n").size());
    // Together with the size, 9 bytes more, this proves a pure append: the old content is
    // unchanged byte for byte.
    EXPECT_TRUE(after.starts_with(big));
    EXPECT_TRUE(after.ends_with("last=found\r\nadded=1\r\n"));
}

// A damaged file that starts with FF FE but is no UTF-16: a write that would leave it
// well-formed UTF-16 (and so read as something else entirely) is refused.
TEST(IniFile, AWriteThatWouldChangeHowTheFileReadsIsRefused) {
    TempFolder dir;
    // The literal is split because a hex escape takes every hex digit that follows; joined, the a
    // would become part of \xFE.
    const std::string damaged =
        "\xFF\xFE"
        "a\r\n";
    dir.write("odd.ini", damaged);
    const std::string file = dir.path("odd.ini");
    // The 5 damaged bytes plus 13 for "[Main]\r\nk=v\r\n" make 18, an even count that can pass as
    // UTF-16. With "vv" the total is 19, which cannot.
    EXPECT_EQ(WriteIniKey("Main", "k", "v", file), 0);
    EXPECT_EQ(dir.read("odd.ini"), damaged);
    // One more byte and the mark is no mark: the write goes through and reads back.
    ASSERT_NE(WriteIniKey("Main", "k", "vv", file), 0);
    EXPECT_EQ(ReadIniKey("Main", "k", file), "vv");
    EXPECT_EQ(dir.read("odd.ini"), damaged + "[Main]\r\nk=vv\r\n");
}

TEST(IniFile, AFileWithAByteOrderMarkKeepsItsForm) {
    TempFolder dir;
    dir.write("utf8.ini", "\xEF\xBB\xBF[Main]\r\nname=默认\r\n");
    const std::string file = dir.path("utf8.ini");
    EXPECT_EQ(ReadIniKey("Main", "name", file), "默认");
    ASSERT_NE(WriteIniKey("Main", "other", "值", file), 0);
    // The mark decides the encoding: the new value is written in UTF-8 like the rest, not in code
    // page 936, and the mark stays in front, once.
    EXPECT_EQ(dir.read("utf8.ini"), "\xEF\xBB\xBF[Main]\r\nname=默认\r\nother=值\r\n");
}

}  // namespace
}  // namespace tapvane::storage
