#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tapvane {

// Keys that have no character of their own. The platform backends map each one to a key code;
// the order here carries no meaning.
enum class NamedKey {
    Enter,
    Tab,
    Escape,
    Backspace,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    Up,
    Down,
    Left,
    Right,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    F13,
    F14,
    F15,
    F16,
    CapsLock,
    NumLock,
    ScrollLock,
    Break,
    PrintScreen,
    Help,
    KeypadAdd,
    KeypadSubtract,
    KeypadMultiply,
    KeypadDivide,
};

// The number of a function key, 1 for F1 to 16 for F16; 0 for any other key.
constexpr int functionKeyNumber(NamedKey key) {
    return key >= NamedKey::F1 && key <= NamedKey::F16
               ? static_cast<int>(key) - static_cast<int>(NamedKey::F1) + 1
               : 0;
}

// One key press and release, typed while the given modifiers are held down. The key is either a
// named key or a Unicode code point (always a valid scalar value, never a surrogate); a backend
// types the code point however its platform lets it, so "A" is not turned into Shift+a here.
struct KeyStroke {
    std::variant<NamedKey, char32_t> key;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;

    friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// The most strokes one text may produce, repeat counts included. A text that would produce more
// is rejected as a whole, so a typo such as {TAB 99999999} cannot keep the machine busy.
inline constexpr std::size_t kMaxKeyStrokes = 10000;

// Turns a typed-text setting into key strokes, using the classic key-sending syntax:
//
//   ~            the Enter key
//   + ^ %        hold Shift, Ctrl or Alt for the next key, the next braced item or the next
//                parenthesised group; they combine ("^+a") and repeating one ("++a") is harmless
//   ( ... )      a group: "+(ab)" types a and b with Shift held; groups nest, and the modifiers of
//                the enclosing groups stay held inside
//   {NAME}       a named key, letter case ignored: ENTER TAB ESC BACKSPACE (BS, BKSP)
//                DELETE (DEL) INSERT (INS) HOME END PGUP PGDN UP DOWN LEFT RIGHT F1 ... F16
//                CAPSLOCK NUMLOCK SCROLLLOCK BREAK PRTSC HELP and the keypad's ADD SUBTRACT
//                MULTIPLY DIVIDE
//   {c}          any single character c typed as itself, which is how + ^ % ~ ( ) { } are
//                written: "{{}" is "{", "{}}" is "}", "{~}" is a tilde rather than Enter
//   {NAME n}     the key or the character n times, n in decimal digits after exactly one
//   {c n}        blank; a count of 0 types nothing
//
// Every other character, "[" "]" and the blank included, is typed as itself, one stroke per code
// point.
//
// Returns nullopt, and nothing is to be typed at all, when the text is malformed (typing part
// of it could turn the rest into shortcuts nobody asked for):
//   - it is not valid UTF-8;
//   - a brace is not closed, "{}" is not followed by "}", the braces hold an unknown name, or a
//     repeat count is empty, is not all digits or is followed by anything;
//   - a "}" or ")" stands on its own, or a "(" is never closed;
//   - a group is empty: "()" and "+()" are rejected, since someone who wrote them most likely
//     meant the parentheses themselves ("{(}{)}"); a group whose only item types nothing, such
//     as "({TAB 0})", is accepted;
//   - a modifier is not followed by a key, a braced item or a group, that is, it stands at the
//     end of the text or of a group ("a+", "(a^)");
//   - the text would produce more than kMaxKeyStrokes strokes.
// `error`, when given, is then set to the first fault found.
struct KeySyntaxError;
std::optional<std::vector<KeyStroke>> parseKeySequence(std::string_view text,
                                                       KeySyntaxError* error = nullptr);

// Why a text cannot be typed as written, and the piece of it at fault, as written.
struct KeySyntaxError {
    enum class Kind {
        NoFault,
        InvalidUtf8,         // no piece
        UnclosedBrace,       // "{": a "{" with no "}" after it ("{ENTER", "{}")
        UnknownKeyName,      // "{ENTERX}": neither one character nor a key name in braces
        BadRepeatCount,      // "{LEFT x}", "{LEFT }"
        StrayBrace,          // "}" on its own
        StrayParenthesis,    // ")" with no group open
        UnclosedGroup,       // "(" never closed
        EmptyGroup,          // "()"
        ModifierWithoutKey,  // the modifiers written in a row: "%" of "50%", "^+" of "a^+"
        TooManyStrokes,      // no piece
    };
    Kind kind = Kind::NoFault;
    std::string piece;

    friend bool operator==(const KeySyntaxError&, const KeySyntaxError&) = default;
};

// The canonical upper-case name of a key as written between braces: "ENTER", "BACKSPACE",
// "PGDN", "F12", "ADD".
std::string_view keyName(NamedKey key);

// A readable, stable rendering of strokes for logs and test transcripts. Strokes are separated
// by one blank. Each stroke starts with its modifiers in the fixed order "^" (Ctrl), "+" (Shift),
// "%" (Alt), followed by
//   - "{NAME}" with the canonical name for a named key: "^+{LEFT}";
//   - the character itself in UTF-8 for a character: "a", "中", "😀";
//   - in braces for the characters the syntax gives a meaning to: "{+}", "{~}", "{}}";
//   - "U+" and at least four upper-case hex digits for the blank and for control characters
//     (U+0000-U+001F, U+007F-U+009F), which would otherwise be invisible: "U+0020", "U+000A".
// An empty list gives an empty string.
std::string describe(const std::vector<KeyStroke>& strokes);

}  // namespace tapvane
