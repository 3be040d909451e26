/*
 * Turns a typed-text setting into key strokes and renders strokes back as readable text. The
 * parser decodes the UTF-8 first, then walks the code points from left to right with a stack of
 * open groups and a set of pending modifiers. Braced items go to a helper that hands back the
 * index to continue from, and strokes are added through one lambda that enforces the limit. Any
 * fault drops the strokes gathered so far. Parsing, naming and rendering share one key table.
 */
#include "model/key_sequence.h"

#include "model/utf8.h"

namespace tapvane {

namespace {

struct KeyNameEntry {
    std::string_view name;
    NamedKey key;
};

// The names accepted between braces, upper case. The first entry for a key is its canonical
// name, the one keyName() and describe() give back.
constexpr KeyNameEntry kKeyNames[] = {
    {"ENTER", NamedKey::Enter},
    {"TAB", NamedKey::Tab},
    {"ESC", NamedKey::Escape},
    {"BACKSPACE", NamedKey::Backspace},
    {"BS", NamedKey::Backspace},
    {"BKSP", NamedKey::Backspace},
    {"DELETE", NamedKey::Delete},
    {"DEL", NamedKey::Delete},
    {"INSERT", NamedKey::Insert},
    {"INS", NamedKey::Insert},
    {"HOME", NamedKey::Home},
    {"END", NamedKey::End},
    {"PGUP", NamedKey::PageUp},
    {"PGDN", NamedKey::PageDown},
    {"UP", NamedKey::Up},
    {"DOWN", NamedKey::Down},
    {"LEFT", NamedKey::Left},
    {"RIGHT", NamedKey::Right},
    {"F1", NamedKey::F1},
    {"F2", NamedKey::F2},
    {"F3", NamedKey::F3},
    {"F4", NamedKey::F4},
    {"F5", NamedKey::F5},
    {"F6", NamedKey::F6},
    {"F7", NamedKey::F7},
    {"F8", NamedKey::F8},
    {"F9", NamedKey::F9},
    {"F10", NamedKey::F10},
    {"F11", NamedKey::F11},
    {"F12", NamedKey::F12},
    {"F13", NamedKey::F13},
    {"F14", NamedKey::F14},
    {"F15", NamedKey::F15},
    {"F16", NamedKey::F16},
    {"CAPSLOCK", NamedKey::CapsLock},
    {"NUMLOCK", NamedKey::NumLock},
    {"SCROLLLOCK", NamedKey::ScrollLock},
    {"BREAK", NamedKey::Break},
    {"PRTSC", NamedKey::PrintScreen},
    {"HELP", NamedKey::Help},
    {"ADD", NamedKey::KeypadAdd},
    {"SUBTRACT", NamedKey::KeypadSubtract},
    {"MULTIPLY", NamedKey::KeypadMultiply},
    {"DIVIDE", NamedKey::KeypadDivide},
};

using CodePoints = std::vector<char32_t>;

// Compares text[begin, end) with the names of equal length, raising only a-z, so "Enter" finds
// ENTER while a non-ASCII look-alike never matches.
std::optional<NamedKey> lookUpKeyName(const CodePoints& text, std::size_t begin, std::size_t end) {
    for (const auto& entry : kKeyNames) {
        if (entry.name.size() != end - begin) {
            continue;
        }
        bool same = true;
        for (std::size_t k = 0; k < entry.name.size() && same; ++k) {
            char32_t c = text[begin + k];
            if (c >= U'a' && c <= U'z') {
                c = c - U'a' + U'A';
            }
            same = c == static_cast<char32_t>(entry.name[k]);
        }
        if (same) {
            return entry.key;
        }
    }
    return std::nullopt;
}

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;

    // Combining only ever adds modifiers, so an inner group cannot release one that an outer group
    // holds.
    Modifiers operator|(const Modifiers& other) const {
        return {shift || other.shift, ctrl || other.ctrl, alt || other.alt};
    }
};

// What one pair of braces stands for.
struct BracedItem {
    std::variant<NamedKey, char32_t> key;
    // 0 is a valid count: the item then gives no strokes but still counts as an item.
    std::size_t count = 1;
};

// Reads the braced item whose "{" is at text[open]. On success `next` is the index just past
// the closing brace. The first code point inside the braces is always part of the item, even a
// "}" or a blank, which is what makes "{}}" and "{ }" work; the item ends at the first "}" after
// it. On failure `fault` says why, and `next` is past the item when it has a closing brace.
std::optional<BracedItem> parseBraced(const CodePoints& text, std::size_t open, std::size_t& next,
                                      KeySyntaxError::Kind& fault) {
    using Kind = KeySyntaxError::Kind;
    const std::size_t first = open + 1;
    // The fault is set ahead of each stage to what a failure there means, so the early returns
    // below need no assignment of their own.
    fault = Kind::UnclosedBrace;
    if (first >= text.size()) {
        return std::nullopt;
    }
    // Starts after the first code point, so in "{}}" the close is the second "}", while "{}" finds
    // none and is unclosed.
    std::size_t close = first + 1;
    while (close < text.size() && text[close] != U'}') {
        ++close;
    }
    if (close >= text.size()) {
        return std::nullopt;
    }
    next = close + 1;
    fault = Kind::UnknownKeyName;

    // The first code point is skipped here as well, so "{  3}" is a blank typed three times, but
    // "{ 3}" has no separator and fails as an unknown name.
    std::size_t keyEnd = first + 1;
    while (keyEnd < close && text[keyEnd] != U' ') {
        ++keyEnd;
    }

    BracedItem item;
    // A single code point is taken as itself before any name is looked up.
    if (keyEnd == first + 1) {
        item.key = text[first];
    } else if (auto named = lookUpKeyName(text, first, keyEnd)) {
        item.key = *named;
    } else {
        return std::nullopt;
    }

    fault = Kind::BadRepeatCount;
    if (keyEnd < close) {
        const std::size_t digits = keyEnd + 1;
        if (digits == close) {
            return std::nullopt;
        }
        // Saturates just past the limit rather than overflowing; anything that large is turned
        // down by the caller anyway. Leading zeros are harmless.
        std::size_t count = 0;
        for (std::size_t k = digits; k < close; ++k) {
            const char32_t c = text[k];
            // A second blank also ends here: "{LEFT  3}" is a bad count, since just one blank is
            // skipped before the digits.
            if (c < U'0' || c > U'9') {
                return std::nullopt;
            }
            // With the limit at 10000, "99999999" stops growing at 99999. The remaining characters
            // are still checked to be digits.
            if (count <= kMaxKeyStrokes) {
                count = count * 10 + (c - U'0');
            }
        }
        item.count = count;
    }
    fault = Kind::NoFault;
    return item;
}

std::string utf8Of(const CodePoints& text, std::size_t begin, std::size_t end) {
    std::string out;
    for (std::size_t k = begin; k < end && k < text.size(); ++k) {
        appendUtf8(out, text[k]);
    }
    return out;
}

// Keep in step with the characters that the switch in parseKeySequence treats specially, or
// describe() would show a literal one like plain text.
bool isSyntaxCharacter(char32_t c) {
    switch (c) {
        case U'+':
        case U'^':
        case U'%':
        case U'~':
        case U'(':
        case U')':
        case U'{':
        case U'}':
            return true;
        default:
            return false;
    }
}

void appendHexCodePoint(std::string& out, char32_t cp) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    do {
        // Digits come out lowest first, hence the insertion at the front: 0x20 gives "0", then
        // "20", then "0020" after padding.
        hex.insert(hex.begin(), kDigits[cp & 0xF]);
        cp >>= 4;
    } while (cp != 0);
    while (hex.size() < 4) {
        hex.insert(hex.begin(), '0');
    }
    out += "U+";
    out += hex;
}

}  // namespace

std::optional<std::vector<KeyStroke>> parseKeySequence(std::string_view utf8,
                                                       KeySyntaxError* error) {
    using Kind = KeySyntaxError::Kind;
    const auto fail = [error](Kind kind, std::string piece = {}) {
        if (error) {
            *error = {kind, std::move(piece)};
        }
        return std::nullopt;
    };
    // Cleared up front, so an error object used for an earlier text does not keep its old fault
    // when this one parses.
    if (error) {
        *error = {};
    }
    const auto text = decodeUtf8(utf8);
    // Checked before any syntax, so bad UTF-8 is reported even when a syntax fault stands earlier
    // in the text.
    if (!text) {
        return fail(Kind::InvalidUtf8);
    }

    // Open groups live on an explicit stack, so deep nesting costs memory in proportion to the
    // text and never the call stack.
    struct Group {
        // Already includes the modifiers of all enclosing groups, so only the top of the stack has
        // to be read.
        Modifiers held;
        std::size_t open = 0;  // where its "(" is
        bool hasItem = false;
    };
    std::vector<Group> groups;
    Modifiers pending;
    // Where the modifiers written in a row before the next item begin; meaningful only while
    // modifierPending.
    std::size_t pendingFrom = 0;
    bool modifierPending = false;
    std::vector<KeyStroke> strokes;

    const auto held = [&] { return (groups.empty() ? Modifiers{} : groups.back().held) | pending; };
    // Ends the effect of the pending modifiers after one item: in "+ab" only a gets Shift.
    const auto itemDone = [&] {
        if (!groups.empty()) {
            groups.back().hasItem = true;
        }
        pending = {};
        modifierPending = false;
    };
    const auto emit = [&](std::variant<NamedKey, char32_t> key, std::size_t count) {
        // The stroke count never passes the limit, so the subtraction cannot wrap. With 9999
        // strokes gathered, a count of 2 is refused before anything is inserted.
        if (count > kMaxKeyStrokes - strokes.size()) {
            return false;
        }
        const Modifiers mods = held();
        strokes.insert(strokes.end(), count, KeyStroke{key, mods.shift, mods.ctrl, mods.alt});
        itemDone();
        return true;
    };
    const auto modifier = [&](std::size_t at) {
        // Only the first of a run sets the start, so "a^+" reports "^+" and not just "+".
        if (!modifierPending) {
            pendingFrom = at;
        }
        modifierPending = true;
    };

    std::size_t i = 0;
    while (i < text->size()) {
        const char32_t c = (*text)[i];
        switch (c) {
            case U'+':
                pending.shift = true;
                modifier(i++);
                break;
            case U'^':
                pending.ctrl = true;
                modifier(i++);
                break;
            case U'%':
                pending.alt = true;
                modifier(i++);
                break;
            case U'(':
                // held() must be read before pending is cleared: in "^(a+(b))" the inner group
                // takes Ctrl from the outer one and Shift from the pending "+".
                groups.push_back({held(), i, false});
                pending = {};
                modifierPending = false;
                ++i;
                break;
            case U')':
                if (groups.empty()) {
                    return fail(Kind::StrayParenthesis, ")");
                }
                // Tested before the empty group, so "(+)" is reported as a modifier without a key,
                // with "+" as the piece.
                if (modifierPending) {
                    return fail(Kind::ModifierWithoutKey, utf8Of(*text, pendingFrom, i));
                }
                if (!groups.back().hasItem) {
                    return fail(Kind::EmptyGroup, utf8Of(*text, groups.back().open, i + 1));
                }
                // The pop must come before itemDone(), which marks the group on top. In "((a))"
                // the inner group has to count as an item of the outer one, or the outer would be
                // rejected as empty.
                groups.pop_back();
                itemDone();
                ++i;
                break;
            // A "}" that belongs to a braced item is consumed by parseBraced and does not reach
            // this case.
            case U'}':
                return fail(Kind::StrayBrace, "}");
            case U'{': {
                std::size_t next = text->size();
                Kind fault = Kind::NoFault;
                const auto item = parseBraced(*text, i, next, fault);
                if (!item) {
                    // Without a closing brace there is no item end to quote up to, so the piece is
                    // the bare "{". Other faults quote the whole item, such as "{LEFT x}".
                    return fail(fault, fault == Kind::UnclosedBrace ? std::string("{")
                                                                    : utf8Of(*text, i, next));
                }
                if (!emit(item->key, item->count)) {
                    return fail(Kind::TooManyStrokes);
                }
                i = next;
                break;
            }
            case U'~':
                if (!emit(NamedKey::Enter, 1)) {
                    return fail(Kind::TooManyStrokes);
                }
                ++i;
                break;
            // Line breaks land here too and stay character strokes; only "~" and "{ENTER}" give
            // the named Enter key.
            default:
                if (!emit(c, 1)) {
                    return fail(Kind::TooManyStrokes);
                }
                ++i;
                break;
        }
    }
    // Tested before the open groups, so "(a+" reports the "+" and not the "(".
    if (modifierPending) {
        return fail(Kind::ModifierWithoutKey, utf8Of(*text, pendingFrom, text->size()));
    }
    if (!groups.empty()) {
        return fail(Kind::UnclosedGroup, "(");
    }
    return strokes;
}

std::string_view keyName(NamedKey key) {
    for (const auto& entry : kKeyNames) {
        if (entry.key == key) {
            return entry.name;
        }
    }
    // Reached only for a value without a row in the table. A new NamedKey needs a row there both
    // to be named here and to be accepted in braces.
    return "?";
}

// Repeats are written out one by one and modifiers in a fixed order, so "+^{a 2}" renders as "^+a
// ^+a".
std::string describe(const std::vector<KeyStroke>& strokes) {
    std::string out;
    for (const auto& stroke : strokes) {
        if (!out.empty()) {
            out += ' ';
        }
        if (stroke.ctrl) {
            out += '^';
        }
        if (stroke.shift) {
            out += '+';
        }
        if (stroke.alt) {
            out += '%';
        }
        if (const auto* named = std::get_if<NamedKey>(&stroke.key)) {
            out += '{';
            out += keyName(*named);
            out += '}';
            // Skips the character branch, where std::get would throw for a stroke that holds a
            // named key.
            continue;
        }
        const char32_t c = std::get<char32_t>(stroke.key);
        // The blank is shown as a code point because a bare one would look like the separator
        // between strokes.
        if (c <= 0x20 || (c >= 0x7F && c <= 0x9F)) {
            appendHexCodePoint(out, c);
        } else if (isSyntaxCharacter(c)) {
            out += '{';
            appendUtf8(out, c);
            out += '}';
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

}  // namespace tapvane
