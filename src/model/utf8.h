#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tapvane {

// Appends the UTF-8 form of a code point. Any value below U+110000 is written, surrogates
// included: the file layer keeps undecodable bytes as U+DC80..U+DCFF this way.
void appendUtf8(std::string& out, char32_t cp);

inline std::string utf8Of(char32_t cp) {
    std::string out;
    appendUtf8(out, cp);
    return out;
}

// Strict decoding: overlong forms, surrogates, values past U+10FFFF and cut-off sequences are
// refused, so every code point handed on is a real character.
std::optional<std::vector<char32_t>> decodeUtf8(std::string_view text);

}  // namespace tapvane
