#include "storage/codepage.h"

#include "model/utf8.h"
#include "storage/ini.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tapvane::storage {
namespace {

// Whether the platform converts GB18030 (code page 54936 on Windows). Windows does; Wine 8
// does not, and there the converter has code page 936 alone, so a character 936 lacks becomes
// '?' and GB18030's own byte sequences are not recognised. The tests of that part skip there.
bool platformHasGb18030() {
#ifdef _WIN32
    return IsValidCodePage(54936) != 0;
#else
    return true;
#endif
}

#define SKIP_WITHOUT_GB18030()                                                            \
    if (!platformHasGb18030())                                                            \
    GTEST_SKIP() << "no code page 54936 (GB18030) on this Windows, as under Wine 8: the " \
                    "converter has code page 936 alone here"

// The UTF-8 form of the escape that keeps raw byte b (0x80..0xFF).
std::string esc(unsigned char b) {
    const unsigned cp = 0xDC00u + b;
    return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 0xF];
        out += ' ';
    }
    return out;
}

struct Pair {
    std::string text;   // UTF-8
    std::string bytes;  // on disk
};

TEST(Codepage, TextAndItsBytesOnDiskMapBothWays) {
    const Pair cases[] = {
        {"plain ascii=1", "plain ascii=1"},
        {"默认", "\xC4\xAC\xC8\xCF"},
        {"<热键未定义>", "<\xC8\xC8\xBC\xFC\xCE\xB4\xB6\xA8\xD2\xE5>"},
        {"单击.左键", "\xB5\xA5\xBB\xF7.\xD7\xF3\xBC\xFC"},
        // A second byte in the ASCII range belongs to the character.
        {"丂", "\x81\x40"},
        // Code page 936 keeps the euro sign in a single byte.
        {"€", "\x80"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Pair& c : cases) {
        EXPECT_EQ(hex(encodeAnsi(c.text)), hex(c.bytes)) << c.text;
        EXPECT_EQ(decodeAnsi(c.bytes), c.text) << hex(c.bytes);
    }
}

TEST(Codepage, CharactersCodePage936LacksAreWrittenInTheirGb18030Form) {
    SKIP_WITHOUT_GB18030();
    const Pair cases[] = {
        {"😀", "\x94\x39\xFC\x36"},
        {"ḿ", "\xA8\xBC"},
        {"默😀认", "\xC4\xAC\x94\x39\xFC\x36\xC8\xCF"},
    };
    for (const Pair& c : cases) {
        EXPECT_EQ(hex(encodeAnsi(c.text)), hex(c.bytes)) << c.text;
        EXPECT_EQ(decodeAnsi(c.bytes), c.text) << hex(c.bytes);
    }
}

TEST(Codepage, BytesThatDoNotDecodeAreKeptAsEscapes) {
    const Pair cases[] = {
        {esc(0xFF), "\xFF"},
        {"a" + esc(0x81), "a\x81"},                     // cut off by the end
        {esc(0x81) + "\x7F", "\x81\x7F"},               // bad second byte: ASCII stays ASCII
        {esc(0x81) + "0" + esc(0x81), "\x81\x30\x81"},  // four-byte form cut off
        {esc(0xFF) + "默认", "\xFF\xC4\xAC\xC8\xCF"},   // the text after a bad byte is intact
    };
    for (const Pair& c : cases) {
        EXPECT_EQ(hex(decodeAnsi(c.bytes)), hex(c.text)) << hex(c.bytes);
        EXPECT_EQ(hex(encodeAnsi(c.text)), hex(c.bytes));
    }
}

TEST(Codepage, AGb18030CharacterThatWouldBeWrittenBackDifferentlyIsKeptAsEscapes) {
    SKIP_WITHOUT_GB18030();
    // GB18030 reads A2 E3 as the euro sign, but that would be written back as 0x80.
    const std::string bytes = "\xA2\xE3\xC4\xAC\xC8\xCF";
    const std::string text = esc(0xA2) + esc(0xE3) + "默认";
    EXPECT_EQ(hex(decodeAnsi(bytes)), hex(text));
    EXPECT_EQ(hex(encodeAnsi(text)), hex(bytes));
}

TEST(Codepage, FilesWithAByteOrderMark) {
    const Pair cases[] = {
        {"默认=1", "\xEF\xBB\xBF\xE9\xBB\x98\xE8\xAE\xA4=1"},
        {"a" + esc(0xFF) + "b",
         "\xEF\xBB\xBF"
         "a\xFF"
         "b"},
        // An encoded surrogate is not UTF-8 either: its bytes are kept one by one.
        {esc(0xED) + esc(0xB2) + esc(0x80), "\xEF\xBB\xBF\xED\xB2\x80"},
        {"A默😀", std::string("\xFF\xFE"
                             "A\0"
                             "\xD8\x9E"
                             "\x3D\xD8"
                             "\x00\xDE",
                             10)},
        {"A默", std::string("\xFE\xFF"
                            "\0A"
                            "\x9E\xD8",
                            6)},
    };
    for (const Pair& c : cases) {
        EXPECT_EQ(hex(decodeAnsi(c.bytes)), hex(c.text)) << hex(c.bytes);
        EXPECT_EQ(hex(encodeText(c.text, detectTextForm(c.bytes))), hex(c.bytes));
    }
}

// Without a mark: well-formed UTF-8 holding a character of three bytes or more is UTF-8;
// everything else stays code page 936, read exactly as before.
TEST(Codepage, UnmarkedUtf8IsToldFromCodePage936) {
    struct Case {
        const char* name;
        std::string bytes;
        TextForm form;
        std::string text;  // "": not checked, only that the bytes come back
    };
    const Case cases[] = {
        {"UTF-8 Chinese", "1 2 \xE9\xBB\x98\xE8\xAE\xA4", TextForm::Utf8, "1 2 默认"},
        {"UTF-8 with accents beside Chinese", "caf\xC3\xA9 \xE4\xB8\xAD", TextForm::Utf8,
         "café 中"},
        {"UTF-8 emoji", "\xF0\x9F\x98\x80", TextForm::Utf8, "😀"},
        {"ASCII", "1 2 x", TextForm::Ansi, "1 2 x"},
        {"936 click type", "1 2 \xC4\xAC\xC8\xCF", TextForm::Ansi, "1 2 默认"},
        // Two-byte sequences alone are ambiguous, and a Chinese program's files are far more
        // likely code page 936: "小" is D0 A1, which UTF-8 reads as Cyrillic "С".
        {"936 that pairs into two-byte UTF-8", "\xD0\xA1", TextForm::Ansi, "小"},
        {"UTF-8 accents alone", "caf\xC3\xA9", TextForm::Ansi, "caf茅"},
        // Code page 936 bytes that are UTF-8 with three-byte characters: nonsense Chinese in
        // code page 936 ("浣犲ソ"), the meant text in UTF-8.
        {"936 that reads as UTF-8 Chinese", "\xE4\xBD\xA0\xE5\xA5\xBD", TextForm::Utf8,
         "你好"},
        // One byte that is not UTF-8 anywhere decides for code page 936.
        {"UTF-8 with a stray byte", "\xE4\xB8\xAD\xFF", TextForm::Ansi, ""},
        // An encoded surrogate, such as an escape written raw, is not UTF-8.
        {"encoded surrogate", "\xE4\xB8\xAD\xED\xB2\x80", TextForm::Ansi, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detectTextForm(c.bytes), c.form);
        if (!c.text.empty()) {
            EXPECT_EQ(hex(decodeAnsi(c.bytes)), hex(c.text)) << decodeAnsi(c.bytes);
        }
        EXPECT_EQ(hex(encodeText(decodeAnsi(c.bytes), c.form)), hex(c.bytes));
    }
    // No list with a click type or an undefined hotkey in code page 936 is taken for UTF-8.
    for (const char* type : {"默认", "单击.左键", "双击.左键", "单击.右键", "双击.右键",
                             "<热键未定义>"}) {
        EXPECT_EQ(detectTextForm(encodeAnsi(type)), TextForm::Ansi) << type;
    }
}

// A file is written in its form unless it would be read in another; then in a form it is read
// in, when that gives the text back exactly.
TEST(Codepage, UnmarkedUtf8IsWrittenBackAsUtf8) {
    EXPECT_EQ(encodeForFile("1 默认\r\n", TextForm::Utf8), "1 \xE9\xBB\x98\xE8\xAE\xA4\r\n");
    EXPECT_EQ(encodeForFile("", TextForm::Utf8), "");
    EXPECT_EQ(encodeForFile("[Main]\r\n", TextForm::Utf8), "[Main]\r\n");
    // Left with two-byte characters only, UTF-8 without a mark would read as code page 936.
    EXPECT_EQ(encodeForFile("café", TextForm::Utf8), "\xEF\xBB\xBF" "caf\xC3\xA9");
    // Code page 936 bytes that would read as UTF-8 are written as UTF-8.
    EXPECT_EQ(encodeForFile("浣犲ソ", TextForm::Ansi),
              "\xE6\xB5\xA3\xE7\x8A\xB2\xE3\x82\xBD");
    EXPECT_EQ(decodeAnsi(*encodeForFile("浣犲ソ", TextForm::Ansi)), "浣犲ソ");
    // ...and with the mark when, without it, a leading U+FEFF would be taken for one.
    const std::string leading = "\uFEFF1\r\n浣犲ソ\r\n";
    EXPECT_EQ(encodeForFile(leading, TextForm::Ansi), "\xEF\xBB\xBF" + leading);
    EXPECT_EQ(decodeAnsi(*encodeForFile(leading, TextForm::Ansi)), leading);
    // When no one form gives back a text with raw bytes, each line is written in a form it
    // reads back in: here the first in UTF-8, the second in code page 936.
    const std::string mixed = "浣犲ソ\r\né" + esc(0xFF) + "\r\n";
    EXPECT_EQ(encodeForFile(mixed, TextForm::Ansi),
              "\xE6\xB5\xA3\xE7\x8A\xB2\xE3\x82\xBD\r\n\xA8\xA6\xFF\r\n");
    // Raw bytes that would pair into UTF-8 cannot be written in any form that keeps them.
    EXPECT_FALSE(encodeForFile(esc(0xE4) + esc(0xBD) + esc(0xA0), TextForm::Ansi));
}

TEST(Codepage, BrokenUtf16IsReadAsCodePageBytes) {
    // An unpaired surrogate or an odd length, and no line break before it: no UTF-16 text cut
    // short, the mark was a coincidence; keep every byte.
    for (const std::string& bytes : {std::string("\xFF\xFE\x00\xD8", 4), std::string("\xFF\xFE"
                                                                                     "A",
                                                                                     3)}) {
        EXPECT_EQ(detectTextForm(bytes), TextForm::Ansi) << hex(bytes);
        EXPECT_EQ(hex(encodeAnsi(decodeAnsi(bytes))), hex(bytes));
    }
}

// Text whose code page 936 bytes would be taken for another form when read again: a damaged
// file's first bytes FF FE kept as escapes, followed by an even number of bytes that happen to be
// well-formed UTF-16. Written as they are, every line would read as something else.
TEST(Codepage, BytesThatWouldReadInAnotherFormAreNotWritten) {
    EXPECT_FALSE(encodeForFile(esc(0xFF) + esc(0xFE) + "a\r", TextForm::Ansi));
    EXPECT_FALSE(encodeForFile(esc(0xFE) + esc(0xFF) + "ab", TextForm::Ansi));
    // Cut short just after a line break, FF FE and the rest would read as UTF-16 cut short.
    EXPECT_FALSE(encodeForFile(esc(0xFF) + esc(0xFE) + std::string("\r\0a", 3), TextForm::Ansi));
    // An odd length, or an unpaired surrogate, with no line break before it, and the mark is
    // read as the bytes it is.
    EXPECT_EQ(encodeForFile(esc(0xFF) + esc(0xFE) + "ab\r", TextForm::Ansi),
              "\xFF\xFE"
              "ab\r");
    const std::string lone = esc(0xFF) + esc(0xFE) + "a" + esc(0xDC);
    EXPECT_EQ(encodeForFile(lone, TextForm::Ansi),
              "\xFF\xFE"
              "a\xDC");
    EXPECT_EQ(encodeForFile("中", TextForm::Utf16LeBom), "\xFF\xFE\x2D\x4E");
}

TEST(Codepage, WhatCannotBeEncodedIsMarkedAndTheRestKept) {
    const Pair cases[] = {
        {esc(0x80) + esc(0xFF), "\x80\xFF"},
        {"a\xC3", "a?"},  // cut off
        {"\xE9\xBB"
         "x",
         "?x"},                   // one mark for the whole cut-off sequence
        {"\xED\xA0\x80", "???"},  // a surrogate that is no escape
        {"\xC0\xAF"
         "b",
         "??b"},  // overlong form
        {"默\xFF认", "\xC4\xAC?\xC8\xCF"},
    };
    for (const Pair& c : cases) {
        EXPECT_EQ(hex(encodeAnsi(c.text)), hex(c.bytes)) << hex(c.text);
    }
}

// Random byte strings shaped like GBK text with damage in it: single bytes of any value,
// well-formed double-byte and four-byte characters, and characters cut short.
std::string randomBytes(std::mt19937& rng) {
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<int> length(0, 48);
    std::uniform_int_distribution<int> any(0, 255);
    std::uniform_int_distribution<int> lead(0x81, 0xFE);
    std::uniform_int_distribution<int> trail(0x40, 0xFE);
    std::uniform_int_distribution<int> digit(0x30, 0x39);
    std::string bytes;
    for (int n = length(rng); n > 0; --n) {
        switch (pick(rng)) {
            case 0:
            case 1:
            case 2:
                bytes += static_cast<char>(any(rng));
                break;
            case 3:
                bytes += static_cast<char>(any(rng) & 0x7F);
                break;
            case 4:
                bytes += static_cast<char>(lead(rng));
                bytes += static_cast<char>(digit(rng));
                bytes += static_cast<char>(lead(rng));
                bytes += static_cast<char>(digit(rng));
                break;
            default:
                bytes += static_cast<char>(lead(rng));
                bytes += static_cast<char>(trail(rng));
                break;
        }
    }
    return bytes;
}

TEST(Codepage, AnyBytesSurviveDecodeAndEncode) {
    std::mt19937 rng(20240611);
    for (int i = 0; i < 5000; ++i) {
        const std::string bytes = randomBytes(rng);
        if (detectTextForm(bytes) != TextForm::Ansi) {
            continue;
        }
        ASSERT_EQ(hex(encodeAnsi(decodeAnsi(bytes))), hex(bytes));
    }
}

TEST(Codepage, LongDamagedInputSurvives) {
    // Lines read as UTF-8 may hold characters only GB18030 has bytes for.
    SKIP_WITHOUT_GB18030();
    // Damaged text interleaved with good lines, as a file broken in places would look.
    std::mt19937 rng(7);
    std::string bytes;
    while (bytes.size() < 600000) {
        bytes += randomBytes(rng);
        bytes += "\r\n\xC4\xAC\xC8\xCF";
    }
    // Lines that happen to pair up into UTF-8 read as UTF-8; written back in the file's form,
    // every line reads as it did.
    const DecodedFile read = decodeFile(bytes);
    const std::optional<std::string> written = encodeForFile(read.text, read.form);
    ASSERT_TRUE(written);
    EXPECT_TRUE(decodeAnsi(*written) == read.text);
}

bool isPrivateUse(char32_t cp) {
    return (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000;
}

TEST(Codepage, EveryCharacterSurvivesEncodeAndDecode) {
    SKIP_WITHOUT_GB18030();
    // One character at a time, so a character the converter drops without a word (as glibc
    // does with tag characters in code page 936) cannot hide behind its neighbours.
    // Private-use code points are left out: code page 936 and the editions of GB18030 give
    // some of them to different bytes, and some have no bytes at all.
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || isPrivateUse(cp)) {
            continue;
        }
        const std::string text = utf8Of(cp);
        ASSERT_EQ(hex(decodeAnsi(encodeAnsi(text))), hex(text)) << "U+" << std::hex << unsigned(cp);
    }
}

TEST(Codepage, AFlagSequenceKeepsItsTagCharacters) {
    SKIP_WITHOUT_GB18030();
    const std::string flag = "🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F";
    const std::string text = "默" + flag + "认";
    EXPECT_EQ(decodeAnsi(encodeAnsi(text)), text);
}

TEST(Codepage, BomFilesSurviveDecodeAndEncodeInTheirOwnForm) {
    std::mt19937 rng(99);
    for (int i = 0; i < 2000; ++i) {
        const std::string bytes = "\xEF\xBB\xBF" + randomBytes(rng);
        ASSERT_EQ(hex(encodeText(decodeAnsi(bytes), detectTextForm(bytes))), hex(bytes));
    }
}

// Files without a mark whose lines are in both forms, or hold bytes in neither, and UTF-16 cut
// short: what they read as, that reading them was a guess, and what writing the text read
// gives back (the list saver writes in the form found).
TEST(Codepage, MixedAndBrokenFilesKeepTheirLines) {
    const std::string u1 = "10 20 默认 F1 你好\r\n";  // UTF-8 lines (the source is UTF-8)
    const std::string u3 = "50 60 双击.右键 <热键未定义> 第三行\r\n";
    const std::string g2text = "30 40 单击.左键 F2 中文\r\n";
    const std::string g2 = encodeAnsi(g2text);
    // "1 2", CR LF and 中 in UTF-16LE, then the first byte of 文.
    const std::string le(
        "\xFF\xFE"
        "1\0 \0"
        "2\0\r\0\n\0"
        "-N\x87",
        15);
    // "1", CR LF in UTF-16BE, then the first byte of 中.
    const std::string be(
        "\xFE\xFF\0"
        "1\0\r\0\n\x4E",
        9);
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        TextForm form;
        bool guessed;
        std::string written;  // encodeForFile(text, form)
    };
    const std::string badLine = "30 40 单击.左键 F2 坏\xFF字\r\n";
    const Case cases[] = {
        {"UTF-8 list with one bad byte", u1 + badLine + u3,
         u1 + "30 40 单击.左键 F2 坏" + esc(0xFF) + "字\r\n" + u3, TextForm::Utf8, true,
         u1 + badLine + u3},
        // The pasted line is written back in UTF-8 like the rest.
        {"UTF-8 list with one pasted code page 936 line", u1 + g2 + u3, u1 + g2text + u3,
         TextForm::Utf8, true, u1 + g2text + u3},
        {"code page 936 list with one UTF-8 line", g2 + encodeAnsi(u3) + u1, g2text + u3 + u1,
         TextForm::Ansi, true, g2 + encodeAnsi(u3) + encodeAnsi(u1)},
        // A line of bytes that decode in neither form, between UTF-8 lines, comes back as it was.
        {"bytes in neither form", u1 + "\xFF\xFF\x81\r\n" + u3,
         u1 + esc(0xFF) + esc(0xFF) + esc(0x81) + "\r\n" + u3, TextForm::Utf8, true,
         u1 + "\xFF\xFF\x81\r\n" + u3},
        {"code page 936 with a byte in neither form", g2 + "\x81\xFF",
         g2text + esc(0x81) + esc(0xFF), TextForm::Ansi, true, g2 + "\x81\xFF"},
        // The half character is kept as its byte; UTF-16 has no place for it, UTF-8 does.
        {"UTF-16LE missing its last byte", le, "1 2\r\n中" + esc(0x87), TextForm::Utf16LeBom, true,
         "\xEF\xBB\xBF"
         "1 2\r\n\xE4\xB8\xAD\x87"},
        {"UTF-16BE missing its last byte", be, "1\r\nN", TextForm::Utf16BeBom, true,
         encodeText("1\r\nN", TextForm::Utf16BeBom)},
        {"UTF-16 ending in half a surrogate pair",
         std::string("\xFF\xFE"
                     "1\0\n\0\x3D\xD8",
                     8),
         "1\n=" + esc(0xD8), TextForm::Utf16LeBom, true,
         "\xEF\xBB\xBF"
         "1\n=\xD8"},
        // Files in one form are no guess, and are written back as they were.
        {"code page 936", g2 + g2, g2text + g2text, TextForm::Ansi, false, g2 + g2},
        {"UTF-8", u1 + u3, u1 + u3, TextForm::Utf8, false, u1 + u3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedFile read = decodeFile(c.bytes);
        EXPECT_EQ(hex(read.text), hex(c.text)) << read.text;
        EXPECT_EQ(read.form, c.form);
        EXPECT_EQ(detectTextForm(c.bytes), c.form);
        EXPECT_EQ(read.guessed, c.guessed);
        const std::optional<std::string> written = encodeForFile(read.text, read.form);
        ASSERT_TRUE(written);
        EXPECT_EQ(hex(*written), hex(c.written));
        EXPECT_EQ(hex(decodeAnsi(*written)), hex(read.text)) << "reads back as the same text";
    }
}

// Damaged text in lines: whatever form each line is read in, writing the text read gives bytes
// that read back as the same text.
TEST(Codepage, DamagedLinesReadBackAsTheyWereRead) {
    SKIP_WITHOUT_GB18030();  // as above
    std::mt19937 rng(4242);
    const std::string utf8Line = "\r\n50 60 双击.右键 <热键未定义> 第三行\r\n";
    for (int i = 0; i < 3000; ++i) {
        const std::string bytes =
            randomBytes(rng) + (i % 2 == 0 ? utf8Line : "\r\n") + randomBytes(rng);
        const DecodedFile read = decodeFile(bytes);
        const std::optional<std::string> written = encodeForFile(read.text, read.form);
        if (written) {
            ASSERT_EQ(hex(decodeAnsi(*written)), hex(read.text)) << hex(bytes);
        }
    }
}

// A UTF-8 settings file with a value pasted from a code page 936 file and a byte in neither
// form: every key reads its value, and writing one key leaves every other line's bytes alone.
TEST(Codepage, ASettingsFileInBothFormsKeepsItsKeysAndBytes) {
    test::TempFolder dir;
    const std::string original =
        "[Main]\r\nCurrentConfigFile=方案一\r\nName=" + encodeAnsi("中文") +
        "\r\nOdd=\xFF\r\nwindowOnTop=1\r\n";
    dir.write("Tapvane.ini", original);
    const std::string file = dir.path("Tapvane.ini");
    for (int write = 0; write < 2; ++write) {
        EXPECT_EQ(ReadIniKey("Main", "CurrentConfigFile", file), "方案一");
        EXPECT_EQ(ReadIniKey("Main", "Name", file), "中文");
        EXPECT_EQ(ReadIniKey("Main", "Odd", file), esc(0xFF));
        EXPECT_EQ(ReadIniKey("Main", "windowOnTop", file), "1");
        ASSERT_EQ(WriteIniKey("Main", "DoubleClick", "1", file), 1);
        EXPECT_EQ(hex(dir.read("Tapvane.ini")), hex(original + "DoubleClick=1\r\n"));
    }
}

}  // namespace
}  // namespace tapvane::storage
