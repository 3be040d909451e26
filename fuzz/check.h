#pragma once

// What every fuzz target here shares: a property check that stops the run with a message, so
// libFuzzer keeps the input that broke it, and the line reader of the program's text files.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition, what)                                                            \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "property failed at %s:%d: %s\n  (%s)\n", __FILE__, __LINE__, \
                         what, #condition);                                                    \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace tapvane::fuzz {

// The lines of a text as the list loader and the INI reader cut them: at CR LF, LF or CR.
inline std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
}

inline std::string_view asText(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tapvane::fuzz
