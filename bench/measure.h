#pragma once

// The one way the benchmarks time a step: run it `runs` times and print the fastest, the median
// and the slowest run in milliseconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace tapvane::bench {

template <typename F>
void measure(const char* what, int runs, F&& f) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s min %8.2f ms   median %8.2f ms   max %8.2f ms   (%d runs)\n", what,
                ms.front(), ms[ms.size() / 2], ms.back(), runs);
}

}  // namespace tapvane::bench
