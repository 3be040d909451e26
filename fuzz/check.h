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

// Whether a decoded text holds escapes of bytes that decoded in no form (U+DC80..U+DCFF).
inline bool holdsRawBytes(std::string_view text) {
    return text.find("\xED\xB2") != std::string_view::npos ||
           text.find("\xED\xB3") != std::string_view::npos;
}

// Whether `reread`, a file's text read back after `written` was saved in it, differs from it
// only in lines that hold raw bytes: those may pair up with the bytes of a line rebuilt around
// them in a file read line by line in two forms; every other line reads back as written.
inline bool sameButLinesWithRawBytes(std::string_view written, std::string_view reread) {
    const std::vector<std::string> a = splitLines(written);
    const std::vector<std::string> b = splitLines(reread);
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && !holdsRawBytes(a[i])) {
            return false;
        }
    }
    return true;
}

inline std::string_view asText(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tapvane::fuzz
