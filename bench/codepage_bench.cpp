// Prints how long it takes to encode and decode a full-size list file (32,767 lines, about
// 1.5 MB of mixed Chinese and ASCII text).
#include "storage/codepage.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// Returns the mean time of one call: the clock is read only before and after the whole loop, so
// the cost of reading it is spread over the repeats.
template <typename F>
double millisecondsFor(F&& work, int repeats) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) {
        work();
    }
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / repeats;
}

}  // namespace

int main() {
    using namespace tapvane::storage;
    std::string text;
    for (int line = 0; line < 32767; ++line) {
        text += "单击.左键 " + std::to_string(line * 37 % 1920) + "," +
                std::to_string(line * 11 % 1080) + " 默认 <热键未定义>\r\n";
    }
    const std::string bytes = encodeAnsi(text);
    // Writing each size to a volatile keeps the compiler from dropping the calls being timed.
    volatile std::size_t sink = 0;
    const double encodeMs = millisecondsFor([&] { sink = sink + encodeAnsi(text).size(); }, 20);
    const double decodeMs = millisecondsFor([&] { sink = sink + decodeAnsi(bytes).size(); }, 20);
    std::printf("list of 32767 lines: %zu bytes UTF-8, %zu bytes on disk\n", text.size(),
                bytes.size());
    std::printf("encodeAnsi: %.2f ms\ndecodeAnsi: %.2f ms\n", encodeMs, decodeMs);
    // The exit status also reports whether the text survived the round trip.
    return decodeAnsi(bytes) == text ? 0 : 1;
}
