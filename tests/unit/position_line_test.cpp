/*
 * Pins the text format of a position line, which holds x, y, click type, hotkey and optional typed
 * text parted by blanks. The layout functions write such lines, and splitLine with parseLine reads
 * them back. changeCMLine and reloadLine do both, so their results depend on how columns, empty
 * fields and missing fields survive a round trip. Further tests cover what goes into the fields:
 * typed text with markers for blanks and line breaks, hotkey names and coordinates.
 */
#include "model/position_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/key_table.h"

using namespace tapvane;
using ::testing::ElementsAre;
using Fields = std::vector<std::string>;

// The type is padded to five characters, not bytes: 默认 gets three blanks, which with the three
// separating blanks make the six seen here. No blank follows the hotkey, unlike in fullLayout.
TEST(Layouts, NewPositionLayoutIsExact) {
    EXPECT_EQ(FormatPo("5 7"), "   5    7      默认  <热键未定义>");
    EXPECT_EQ(FormatPo("35 412"), "  35  412      默认  <热键未定义>");
    EXPECT_THAT(splitLine(FormatPo("5 7")), ElementsAre("5", "7", "默认", "<热键未定义>"));
}

TEST(Layouts, FullAndCompactLayoutsAreExact) {
    EXPECT_EQ(fullLayout("10", "20", "默认", "<热键未定义>", ""),
              "  10   20      默认  <热键未定义> ");
    EXPECT_EQ(fullLayout("5", "6", "单击.左键", "F3", "a"), "   5    6   单击.左键  F3 a");
    // The compact form does not pad coordinates: one blank, x, two blanks, y. The blank after the
    // hotkey stays even when the text is empty.
    EXPECT_EQ(compactLayout("35", "412", "双击.左键", "F2", ""), " 35  412   双击.左键  F2 ");
    EXPECT_EQ(compactLayout("35", "412", "", "F2", "x"), " 35  412          F2 x");
}

// Every writer's output splits back into the fields it was written from, for narrow and wide
// coordinates alike (wide ones widen their column instead of losing digits).
TEST(Layouts, WrittenLinesSplitBackIntoTheirFields) {
    const std::vector<std::pair<std::string, std::string>> coords = {
        {"0", "0"},     {"5", "7"},       {"-1", "-99"},      {"1920", "-999"},
        {"-1920", "5"}, {"12345", "-12"}, {"-32768", "99999"}};
    for (const auto& [x, y] : coords) {
        SCOPED_TRACE(x + "," + y);
        EXPECT_EQ(splitLine(fullLayout(x, y, "单击.右键", "Ctrl+F3", "a`{Space`}b")),
                  (Fields{x, y, "单击.右键", "Ctrl+F3", "a`{Space`}b"}));
        // The line ends in a blank because the text is empty, yet four fields come back: a
        // trailing blank must not open an empty fifth one.
        EXPECT_EQ(splitLine(fullLayout(x, y, "默认", "<热键未定义>", "")),
                  (Fields{x, y, "默认", "<热键未定义>"}));
        EXPECT_EQ(splitLine(compactLayout(x, y, "双击.左键", "↓", "中文")),
                  (Fields{x, y, "双击.左键", "↓", "中文"}));
        EXPECT_EQ(splitLine(newPositionLayout(x, y)), (Fields{x, y, "默认", "<热键未定义>"}));
    }
    // Values of up to four characters keep the classic byte-exact columns.
    EXPECT_EQ(R4("-999"), "-999");
    EXPECT_EQ(R4("7"), "   7");
    EXPECT_EQ(R4("-1920"), "-1920");
    EXPECT_EQ(R5("默认"), "   默认");
    EXPECT_EQ(R5(""), "     ");
}

TEST(SplitLine, FollowsTheThreePassRule) {
    const std::string a = "a", b = "b";
    // Three passes that each turn a pair of blanks into one take a run of 8 to 4, 2 and 1, but a
    // run of 9 to 5, 3 and 2.
    for (int run = 1; run <= 8; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(splitLine(a + std::string(run, ' ') + b), (Fields{"a", "b"}));
    }
    // Longer runs are not fully collapsed by the passes: nine blanks leave an empty field.
    EXPECT_EQ(splitLine("a         b"), (Fields{"a", "", "b"}));
    EXPECT_EQ(splitLine("   "), Fields{});
    EXPECT_EQ(splitLine(""), Fields{});
    // Only U+0020 separates; a tab or an ideographic space is field content.
    EXPECT_EQ(splitLine("a\tb c\u3000d"), (Fields{"a\tb", "c\u3000d"}));
}

TEST(SplitLine, TypedTextOnlyWithExactlyFiveFields) {
    const Fields five = splitLine(" 1  2   单击.左键  F1 a`{Space`}b");
    EXPECT_EQ(five.size(), 5u);
    EXPECT_EQ(typedTextField(five), "a`{Space`}b");
    // An unencoded blank in the text makes a sixth field. The text is then given up whole, not cut
    // to its first part.
    const Fields six = splitLine(" 1  2   单击.左键  F1 a`{Space`}b extra");
    EXPECT_EQ(six.size(), 6u);
    EXPECT_EQ(typedTextField(six), "");
}

// parseLine names what splitLine gives: missing fields are empty, the text follows the
// five-field rule.
TEST(ParseLine, NamesTheFieldsTheSplitGives) {
    const struct {
        const char* line;
        const char* x;
        const char* y;
        const char* type;
        const char* hotkey;
        const char* text;
        // The number of fields found, which tells cases apart that an empty text cannot: 4 when
        // there is no text, 6 when there is too much.
        std::size_t count;
    } cases[] = {
        {" 1  2   单击.左键  Ctrl+F1 a`{Space`}b", "1", "2", "单击.左键", "Ctrl+F1", "a`{Space`}b",
         5},
        {"  -3   40   默认  <热键未定义>", "-3", "40", "默认", "<热键未定义>", "", 4},
        {"1 2 单击.左键 F1 text extra", "1", "2", "单击.左键", "F1", "", 6},
        {"7 8", "7", "8", "", "", "", 2},
        {"   ", "", "", "", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const LineFields f = parseLine(c.line);
        EXPECT_EQ(f.x, c.x);
        EXPECT_EQ(f.y, c.y);
        EXPECT_EQ(f.clickType, c.type);
        EXPECT_EQ(f.hotkey, c.hotkey);
        EXPECT_EQ(f.text, c.text);
        EXPECT_EQ(f.count, c.count);
    }
}

TEST(SplitLine, SurvivesHugeInput) {
    std::string many;
    for (int i = 0; i < 10000; ++i) {
        many += "f ";
    }
    EXPECT_EQ(splitLine(many).size(), 10000u);
    // Three passes still leave 131072 of these blanks, so the empty result also needs the outer
    // blanks dropped, however many there are.
    EXPECT_EQ(splitLine(std::string(1 << 20, ' ')).size(), 0u);
}

TEST(GetInterview, ReturnsFieldAndNormalisesTheLine) {
    std::string ln = "   1    2      默认  F3 ";
    // The index counts from zero, and the line is passed by reference and rewritten with single
    // blanks. The later calls therefore work on the normalised line, where 4 is one past the last
    // field.
    EXPECT_EQ(getInterview(ln, 2), "默认");
    EXPECT_EQ(ln, "1 2 默认 F3");
    EXPECT_EQ(getInterview(ln, 4), "");
    EXPECT_EQ(getInterview(ln, -1), "");
}

TEST(ClickTypes, CycleAndUnknown) {
    EXPECT_EQ(nextClickType("默认"), "单击.左键");
    EXPECT_EQ(nextClickType("单击.左键"), "双击.左键");
    EXPECT_EQ(nextClickType("双击.左键"), "单击.右键");
    EXPECT_EQ(nextClickType("单击.右键"), "双击.右键");
    EXPECT_EQ(nextClickType("双击.右键"), "默认");
    EXPECT_EQ(nextClickType("abc"), "");
}

TEST(ChangeCM, StepsTypeAndKeepsHotkeyAndText) {
    EXPECT_EQ(changeCMLine("  10   20   双击.右键  F2 hi"), " 10  20      默认  F2 hi");
    // An unknown type becomes five blanks, which the next reload reads as the default type.
    const std::string odd = changeCMLine("  10   20   abc  F2 ");
    EXPECT_EQ(odd, " 10  20          F2 ");
    // Ten blanks stand between 20 and F2: three, five for the empty type, and two. The passes
    // leave two, and the empty field between them is skipped. F2 is then read as the type, is
    // unknown and gives 默认, and with nothing after it the hotkey becomes the placeholder.
    EXPECT_EQ(reloadLine(odd, kLeft).text, "  10   20      默认  <热键未定义> ");
    // A line too short to carry a hotkey is left alone.
    EXPECT_EQ(changeCMLine("1 2"), "1 2");
}

TEST(ReloadLine, NormalisesStoredLines) {
    struct Case {
        const char* stored;
        const char* button;
        ReloadedLine::Kind kind;
        const char* expected;
    };
    using K = ReloadedLine::Kind;
    // The button completes only a bare 单击 or 双击; a type that already names its button keeps it. A
    // line needs three non-empty fields, so "10 20" is Bad, and so is a lone tab, which is field
    // content and not a blank.
    const Case cases[] = {
        {"10 20 单击 F3", "右键", K::Line, "  10   20   单击.右键  F3 "},
        {"10 20 双击 F3", "左键", K::Line, "  10   20   双击.左键  F3 "},
        {"10 20 默认", "左键", K::Line, "  10   20      默认  <热键未定义> "},
        {"10 20 whatever F1 t", "左键", K::Line, "  10   20      默认  F1 t"},
        {" 35  412   双击.左键  F2 ", "右键", K::Line, "  35  412   双击.左键  F2 "},
        {"1 2 默认 F1 a b", "左键", K::Line, "   1    2      默认  F1 "},
        {"-1920 5 单击.左键 F4", "左键", K::Line, "-1920    5   单击.左键  F4 "},
        {"", "左键", K::Blank, ""},
        {"     ", "左键", K::Blank, ""},
        {"10 20", "左键", K::Bad, ""},
        {"\t", "左键", K::Bad, ""},
        // Nine blanks collapse to two and split off an empty field; it is skipped rather
        // than written as a missing y that would shift the fields at the next load.
        {"1         2 默认 F1 t", "左键", K::Line, "   1    2      默认  F1 t"},
        {"1 2         默认 F1", "左键", K::Line, "   1    2      默认  F1 "},
        {"1         2", "左键", K::Bad, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const ReloadedLine r = reloadLine(c.stored, c.button);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.text, c.expected);
        if (r.kind == K::Line) {
            // Rebuilding must settle after one load. The second load reports nothing altered even
            // where the first one dropped something, since the loss is no longer in the text.
            const ReloadedLine again = reloadLine(r.text, c.button);
            EXPECT_EQ(again.text, r.text) << "a rebuilt line loads again as itself";
            EXPECT_FALSE(again.altered);
        }
    }
}

TEST(ReloadLine, FlagsWhatRebuildingLoses) {
    EXPECT_FALSE(reloadLine("1 2 默认 F1 t", kLeft).altered);
    // Completing 单击 with a button changes the line but loses nothing, so it is not flagged.
    // Replacing an unknown type or dropping the text is.
    EXPECT_FALSE(reloadLine("1 2 单击 F1", kLeft).altered);
    EXPECT_TRUE(reloadLine("1 2 abc F1", kLeft).altered);
    EXPECT_TRUE(reloadLine("1 2 默认 F1 a b", kLeft).altered);
}

TEST(TypedText, MarkersBothWays) {
    // CR and LF together give one marker, so the pair has to be recognised before its single
    // characters; otherwise one line break would be stored as two.
    EXPECT_EQ(encodeTypedText("a b\r\nc"), "a`{Space`}b`{Enter`}c");
    EXPECT_EQ(encodeTypedText(" "), "`{Space`}");
    // Lone line feeds and carriage returns never reach the list file as line breaks.
    EXPECT_EQ(encodeTypedText("x\ny\rz"), "x`{Enter`}y`{Enter`}z");
    EXPECT_EQ(decodeTypedText("a`{Space`}b`{Enter`}c"), "a b\r\nc");
    EXPECT_EQ(typedTextToKeys("`{Enter`}"), "~");
    EXPECT_EQ(typedTextToKeys("hi`{Space`}你好`{Enter`}"), "hi 你好~");
    const std::string stored = encodeTypedText("多行 文字\r\n第二行");
    // One blank left in the stored text would split it into a sixth field, and typedTextField
    // would then return nothing.
    EXPECT_EQ(stored.find(' '), std::string::npos);
    EXPECT_EQ(decodeTypedText(stored), "多行 文字\r\n第二行");
}

TEST(Hotkeys, NamesAndKeyTable) {
    EXPECT_EQ(hotkeyName(true, true, "F5"), "Ctrl+Shift+F5");
    EXPECT_EQ(hotkeyName(true, false, "7"), "Ctrl+7");
    EXPECT_EQ(hotkeyName(false, true, "PageDown"), "Shift+PageDown");
    EXPECT_EQ(hotkeyName(false, false, "↓"), "↓");

    const std::vector<KeyEntry> dkey = makeDkey();
    // Stops the test on a wrong size, because the checks below index up to entry 62.
    ASSERT_EQ(dkey.size(), 63u);
    std::string order;
    for (const KeyEntry& e : dkey) {
        order += e.name + ",";
    }
    EXPECT_EQ(order,
              "0,1,2,3,4,5,6,7,8,9,:,;,<,=,>,?,@,A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S,T,U,V,W,"
              "X,Y,Z,F1,F2,F3,F4,F5,F6,F7,F8,F9,F10,CapsLock,Space,PageUp,PageDown,End,Home,←,↑,"
              "→,↓,");
    // Entries 0 to 42 run from 0 to Z, and their end codes 48 and 90 are also 42 apart, which
    // leaves room for the punctuation between 9 and A. The function keys start a new range at
    // entry 43.
    EXPECT_EQ(dkey[0].code, 48);
    EXPECT_EQ(dkey[42].code, 90);
    EXPECT_EQ(dkey[43].code, 112);
    EXPECT_EQ(dkey[62].code, 40);
}

TEST(Coordinates, ParseOnlyWholeIntegers) {
    // The whole text must be the number: a minus sign is accepted, but a plus sign, a blank or
    // trailing characters are not. The eleven-digit case does not fit a 32-bit int and is refused,
    // not wrapped.
    const std::pair<const char*, bool> cases[] = {
        {"0", true},    {"-1920", true}, {"12345", true}, {"", false},
        {"1.5", false}, {"+3", false},   {"x", false},    {"99999999999", false},
        {" 1", false},  {"1a", false},   {"-", false},
    };
    for (const auto& [text, ok] : cases) {
        int v = 0;
        EXPECT_EQ(parseCoordinate(text, v), ok) << text;
    }
    int v = 0;
    // The value is checked only after a successful parse; for refused text these tests fix no
    // value of v.
    ASSERT_TRUE(parseCoordinate("-1920", v));
    EXPECT_EQ(v, -1920);
}
