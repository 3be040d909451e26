// The key-sending parser: the input is a typed text in key-sending syntax.
//
//  - text that is not UTF-8 is refused, and accepted text never yields more than
//    kMaxKeyStrokes strokes;
//  - refused text names its fault, accepted text none;
//  - accepted text wrapped in "+( ... )", "^( ... )" or "%( ... )" gives the same strokes with
//    that modifier added to every one;
//  - accepted text written twice gives its strokes twice (or is refused, past the limit);
//  - the strokes written back in the syntax, one braced item per stroke, parse to the same
//    strokes, and describe() renders every stroke as one blank-free item.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "check.h"
#include "model/key_sequence.h"
#include "model/utf8.h"

namespace {

using namespace tapvane;

// The strokes in the syntax: modifiers, then "{NAME}" or "{c}".
std::string asSyntax(const std::vector<KeyStroke>& strokes) {
    std::string out;
    for (const KeyStroke& s : strokes) {
        if (s.ctrl) {
            out += '^';
        }
        if (s.shift) {
            out += '+';
        }
        if (s.alt) {
            out += '%';
        }
        out += '{';
        if (const auto* named = std::get_if<NamedKey>(&s.key)) {
            out += keyName(*named);
        } else {
            appendUtf8(out, std::get<char32_t>(s.key));
        }
        out += '}';
    }
    return out;
}

std::vector<KeyStroke> withModifier(std::vector<KeyStroke> strokes, char modifier) {
    for (KeyStroke& s : strokes) {
        s.shift = s.shift || modifier == '+';
        s.ctrl = s.ctrl || modifier == '^';
        s.alt = s.alt || modifier == '%';
    }
    return strokes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::asText(data, size));
    KeySyntaxError error;
    const auto strokes = parseKeySequence(text, &error);
    if (!decodeUtf8(text)) {
        FUZZ_CHECK(!strokes, "text that is not UTF-8 is refused");
    }
    FUZZ_CHECK((error.kind == KeySyntaxError::Kind::NoFault) == strokes.has_value(),
               "refused text names its fault, accepted text none");
    if (!strokes) {
        return 0;
    }
    FUZZ_CHECK(strokes->size() <= kMaxKeyStrokes, "never more strokes than the limit");

    if (!text.empty()) {
        for (const char modifier : {'+', '^', '%'}) {
            const auto wrapped = parseKeySequence(std::string(1, modifier) + "(" + text + ")");
            FUZZ_CHECK(wrapped.has_value(), "accepted text is accepted inside a group");
            FUZZ_CHECK(*wrapped == withModifier(*strokes, modifier),
                       "a modifier on a group holds for every stroke in it");
        }
    }

    const auto twice = parseKeySequence(text + text);
    if (2 * strokes->size() <= kMaxKeyStrokes) {
        std::vector<KeyStroke> expected = *strokes;
        expected.insert(expected.end(), strokes->begin(), strokes->end());
        FUZZ_CHECK(twice && *twice == expected, "text written twice types twice");
    } else {
        FUZZ_CHECK(!twice, "text twice past the limit is refused");
    }

    const auto again = parseKeySequence(asSyntax(*strokes));
    FUZZ_CHECK(again && *again == *strokes, "strokes written back parse to the same strokes");

    const std::string described = describe(*strokes);
    std::size_t items = described.empty() ? 0 : 1;
    for (const char c : described) {
        items += c == ' ' ? 1 : 0;
    }
    FUZZ_CHECK(items == strokes->size(), "describe renders one blank-free item per stroke");
    return 0;
}
