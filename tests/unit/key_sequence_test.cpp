#include "model/key_sequence.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using tapvane::describe;
using tapvane::KeyStroke;
using tapvane::kMaxKeyStrokes;
using tapvane::NamedKey;
using tapvane::parseKeySequence;

constexpr const char* kMalformed = "malformed";

std::string transcript(std::string_view text) {
    const auto strokes = parseKeySequence(text);
    return strokes ? describe(*strokes) : kMalformed;
}

struct Case {
    const char* text;
    const char* expected;
};

const Case kCases[] = {
    // Plain text, one stroke per code point; blanks and control characters are strokes too.
    {"", ""},
    {"abc", "a b c"},
    {"Hi, you", "H i , U+0020 y o u"},
    {"A[1]", "A [ 1 ]"},
    {"中文", "中 文"},
    {"é😀", "é 😀"},
    {"a\tb\n", "a U+0009 b U+000A"},
    {"~", "{ENTER}"},
    {"a~~b", "a {ENTER} {ENTER} b"},

    // Modifiers hold for the next item only, combine, and print in a fixed order.
    {"+a", "+a"},
    {"^a", "^a"},
    {"%a", "%a"},
    {"+ab", "+a b"},
    {"^+a", "^+a"},
    {"%+^{LEFT}", "^+%{LEFT}"},
    {"++a", "+a"},
    {"+~", "+{ENTER}"},
    {"+ ", "+U+0020"},
    {"^中", "^中"},
    {"^{ENTER}", "^{ENTER}"},
    {"+{a 3}", "+a +a +a"},
    {"+{a 0}b", "b"},

    // Groups, nesting and modifiers inherited from the enclosing groups.
    {"+(ab)c", "+a +b c"},
    {"(a)", "a"},
    {"((a))b", "a b"},
    {"^(a+b)c", "^a ^+b c"},
    {"+(a%(b~)c)d", "+a +%b +%{ENTER} +c d"},
    {"^(+{LEFT 2}x)", "^+{LEFT} ^+{LEFT} ^x"},
    {"({TAB 0})", ""},

    // Named keys, aliases and letter case.
    {"{ENTER}{TAB}{ESC}", "{ENTER} {TAB} {ESC}"},
    {"{BACKSPACE}{BS}{BKSP}", "{BACKSPACE} {BACKSPACE} {BACKSPACE}"},
    {"{DELETE}{DEL}{INSERT}{INS}", "{DELETE} {DELETE} {INSERT} {INSERT}"},
    {"{HOME}{END}{PGUP}{PGDN}", "{HOME} {END} {PGUP} {PGDN}"},
    {"{UP}{DOWN}{LEFT}{RIGHT}", "{UP} {DOWN} {LEFT} {RIGHT}"},
    {"{F1}{F2}{F9}{F10}{F16}", "{F1} {F2} {F9} {F10} {F16}"},
    {"{CAPSLOCK}{NUMLOCK}{SCROLLLOCK}", "{CAPSLOCK} {NUMLOCK} {SCROLLLOCK}"},
    {"{BREAK}{PRTSC}{HELP}", "{BREAK} {PRTSC} {HELP}"},
    {"{ADD}{SUBTRACT}{MULTIPLY}{DIVIDE}", "{ADD} {SUBTRACT} {MULTIPLY} {DIVIDE}"},
    {"{enter}{Tab}{pGdN}{f12}{bksp}", "{ENTER} {TAB} {PGDN} {F12} {BACKSPACE}"},

    // Repeat counts.
    {"{LEFT 3}", "{LEFT} {LEFT} {LEFT}"},
    {"{a 10}", "a a a a a a a a a a"},
    {"{中 3}", "中 中 中"},
    {"{A 2}", "A A"},
    {"a{TAB 0}b", "a b"},
    {"{f1 02}", "{F1} {F1}"},
    {"{  2}", "U+0020 U+0020"},
    {"{~ 2}", "{~} {~}"},
    {"{} 2}", "{}} {}}"},

    // Braces quote the syntax characters; any other single character stands for itself.
    {"{+}{^}{%}{~}{(}{)}{{}{}}", "{+} {^} {%} {~} {(} {)} {{} {}}"},
    {"{a}{A}{ }{中}{[}", "a A U+0020 中 ["},
    {"+{(}", "+{(}"},
    {"f{(}{)}", "f {(} {)}"},

    // Unbalanced braces and parentheses.
    {"{", kMalformed},
    {"}", kMalformed},
    {"a}", kMalformed},
    {"{a", kMalformed},
    {"{ENTER", kMalformed},
    {"{a}}", kMalformed},
    {"{{}}", kMalformed},
    {"(", kMalformed},
    {"(a", kMalformed},
    {"((a)", kMalformed},
    {")", kMalformed},
    {"a)", kMalformed},
    {"(a))", kMalformed},
    // Empty braces and groups.
    {"{}", kMalformed},
    {"{}a", kMalformed},
    {"{}a}", kMalformed},
    {"()", kMalformed},
    {"+()", kMalformed},
    {"(())", kMalformed},
    {"f()", kMalformed},
    // Unknown names.
    {"{ENTERX}", kMalformed},
    {"{ENT ER}", kMalformed},
    {"{F0}", kMalformed},
    {"{F17}", kMalformed},
    {"{ab}", kMalformed},
    {"{中文}", kMalformed},
    {"{SPACE}", kMalformed},
    // Bad repeat counts.
    {"{LEFT }", kMalformed},
    {"{LEFT  5}", kMalformed},
    {"{LEFT 5 }", kMalformed},
    {"{LEFT x}", kMalformed},
    {"{LEFT 5x}", kMalformed},
    {"{LEFT -1}", kMalformed},
    {"{LEFT +1}", kMalformed},
    {"{LEFT 1.5}", kMalformed},
    {"{LEFT \xEF\xBC\x95}", kMalformed},  // a full-width five
    {"{LEFT\t5}", kMalformed},
    // Modifiers with nothing to act on.
    {"+", kMalformed},
    {"a^", kMalformed},
    {"^+%", kMalformed},
    {"(a+)", kMalformed},
    {"+)", kMalformed},
    // Invalid UTF-8: stray continuation, cut-off sequence, overlong form, surrogate, past
    // U+10FFFF, byte that never appears, and a cut-off sequence inside braces.
    {"a\x80", kMalformed},
    {"\xE4\xB8", kMalformed},
    {"\xC0\xAF", kMalformed},
    {"\xED\xA0\x80", kMalformed},
    {"\xF4\x90\x80\x80", kMalformed},
    {"\xFF", kMalformed},
    {"{\xE4\xB8}", kMalformed},
};

TEST(KeySequence, ParsesTheTableOfCases) {
    for (const auto& c : kCases) {
        EXPECT_EQ(transcript(c.text), c.expected) << "text: \"" << c.text << "\"";
        // Every rejected text says why; an accepted one has no fault.
        tapvane::KeySyntaxError error{tapvane::KeySyntaxError::Kind::TooManyStrokes, "x"};
        const bool parsed = parseKeySequence(c.text, &error).has_value();
        EXPECT_EQ(error.kind == tapvane::KeySyntaxError::Kind::NoFault, parsed)
            << "text: \"" << c.text << "\"";
    }
}

// What the per-position dialog tells the user: the first fault, and the piece of the text at
// fault as it was written.
TEST(KeySequence, NamesTheFirstFaultAndItsPiece) {
    using Kind = tapvane::KeySyntaxError::Kind;
    struct Fault {
        const char* text;
        Kind kind;
        const char* piece;
    };
    const Fault faults[] = {
        {"50%", Kind::ModifierWithoutKey, "%"},
        {"a^+", Kind::ModifierWithoutKey, "^+"},
        {"+a%^", Kind::ModifierWithoutKey, "%^"},
        {"(a^)", Kind::ModifierWithoutKey, "^"},
        {"价格{", Kind::UnclosedBrace, "{"},
        {"{ENTER", Kind::UnclosedBrace, "{"},
        {"{}", Kind::UnclosedBrace, "{"},
        {"a}", Kind::StrayBrace, "}"},
        {"{a}}", Kind::StrayBrace, "}"},
        {"(笑", Kind::UnclosedGroup, "("},
        {"((a)", Kind::UnclosedGroup, "("},
        {"笑)", Kind::StrayParenthesis, ")"},
        {"+)", Kind::StrayParenthesis, ")"},
        {"f()", Kind::EmptyGroup, "()"},
        {"(a(()))", Kind::EmptyGroup, "()"},
        {"x{ENTERX}y", Kind::UnknownKeyName, "{ENTERX}"},
        {"{中文}", Kind::UnknownKeyName, "{中文}"},
        {"{LEFT x}", Kind::BadRepeatCount, "{LEFT x}"},
        {"{LEFT }", Kind::BadRepeatCount, "{LEFT }"},
        {"{a 10001}", Kind::TooManyStrokes, ""},
        {"a\x80", Kind::InvalidUtf8, ""},
        // The first fault counts.
        {"}{", Kind::StrayBrace, "}"},
        {"{NOPE}%", Kind::UnknownKeyName, "{NOPE}"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.text);
        tapvane::KeySyntaxError error;
        EXPECT_FALSE(parseKeySequence(f.text, &error));
        EXPECT_EQ(error, (tapvane::KeySyntaxError{f.kind, f.piece}));
    }
}

TEST(KeySequence, StrokesCarryKeysAndModifiers) {
    const auto strokes = parseKeySequence("^+{LEFT}a%中~");
    ASSERT_TRUE(strokes);
    const std::vector<KeyStroke> expected{
        {NamedKey::Left, true, true, false},
        {U'a', false, false, false},
        {U'中', false, false, true},
        {NamedKey::Enter, false, false, false},
    };
    EXPECT_EQ(*strokes, expected);
    EXPECT_EQ(describe(*strokes), "^+{LEFT} a %中 {ENTER}");
}

TEST(KeySequence, CapsTheNumberOfStrokes) {
    const auto count = [](const std::string& text) -> long {
        const auto strokes = parseKeySequence(text);
        return strokes ? static_cast<long>(strokes->size()) : -1;
    };
    const long cap = static_cast<long>(kMaxKeyStrokes);
    EXPECT_EQ(count("{a 10000}"), cap);
    EXPECT_EQ(count("{a 10001}"), -1);
    EXPECT_EQ(count("x{TAB 9999}"), cap);
    EXPECT_EQ(count("xy{TAB 9999}"), -1);
    EXPECT_EQ(count("{a 5000}{b 5000}"), cap);
    EXPECT_EQ(count("+({a 5000}{b 5001})"), -1);
    EXPECT_EQ(count(std::string(kMaxKeyStrokes, 'a')), cap);
    EXPECT_EQ(count(std::string(kMaxKeyStrokes + 1, 'a')), -1);
    EXPECT_EQ(count(std::string(kMaxKeyStrokes, 'a') + "{b 0}"), cap);
    // Counts that would overflow a 32- or 64-bit integer and wrap to something small.
    EXPECT_EQ(count("{a 4294967297}"), -1);
    EXPECT_EQ(count("{a 18446744073709551617}"), -1);
    EXPECT_EQ(count("{a 99999999999999999999999999999999999999}"), -1);
    // Leading zeros do not count towards the size.
    EXPECT_EQ(count("{a 0000000000000000000000000000000000003}"), 3);
}

TEST(KeySequence, DeepNestingNeitherCrashesNorLosesModifiers) {
    const std::string deep = std::string(100000, '(') + "+a" + std::string(100000, ')');
    EXPECT_EQ(transcript(deep), "+a");
    EXPECT_EQ(transcript(std::string(100000, '(')), kMalformed);
}

bool isScalarValue(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

void checkWellFormed(const std::string& text, const std::vector<KeyStroke>& strokes) {
    ASSERT_LE(strokes.size(), kMaxKeyStrokes) << text;
    for (const auto& stroke : strokes) {
        if (const auto* c = std::get_if<char32_t>(&stroke.key)) {
            ASSERT_TRUE(isScalarValue(*c)) << text;
        }
    }
    EXPECT_EQ(describe(strokes).empty(), strokes.empty()) << text;
}

TEST(KeySequence, RandomBytesAreParsedOrRejectedWithoutHarm) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> byte(0, 255);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            text += static_cast<char>(byte(random));
        }
        if (const auto strokes = parseKeySequence(text)) {
            ++accepted;
            checkWellFormed(text, *strokes);
        }
    }
    EXPECT_GT(accepted, 0);
}

// Random texts built from the syntax's own pieces reach far more of the parser than raw bytes.
// Besides never crashing, an accepted text must still be accepted, with the same keys, when
// wrapped in a group that holds Shift, and must be rejected with a stray "}" after it.
TEST(KeySequence, RandomSyntaxIsParsedConsistently) {
    const std::vector<std::string> pieces{
        "{",  "}",     "(",    ")",     "+",     "^",    "%",    "~",    " ",      "a",
        "Z",  "5",     "0",    "中",    "😀",     "{a}",  "{{",   "}}",   "{}}",    "ENTER",
        "{F", "{TAB ", "LEFT", "{a 3}", "9999}", "\x80", "\xE4", "\xFF", "{中 2}", "}",
    };
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(0, 12);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    int accepted = 0;
    int rejected = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            text += pieces[pick(random)];
        }
        const auto strokes = parseKeySequence(text);
        if (!strokes) {
            ++rejected;
            continue;
        }
        ++accepted;
        checkWellFormed(text, *strokes);
        EXPECT_FALSE(parseKeySequence(text + "}")) << text;
        if (text.empty()) {
            continue;
        }
        const auto shifted = parseKeySequence("+(" + text + ")");
        ASSERT_TRUE(shifted) << text;
        ASSERT_EQ(shifted->size(), strokes->size()) << text;
        for (std::size_t k = 0; k < strokes->size(); ++k) {
            KeyStroke expected = (*strokes)[k];
            expected.shift = true;
            EXPECT_EQ((*shifted)[k], expected) << text;
        }
    }
    EXPECT_GT(accepted, 100);
    EXPECT_GT(rejected, 100);
}

}  // namespace
