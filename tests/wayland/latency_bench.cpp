// Figures for the program on a headless sway: the time from a hotkey's press on a virtual
// keyboard to its click reaching another program's window (100 presses, median and 95th
// percentile), and the CPU the idle program uses there. Prints; asserts nothing about time.
//
// The press is sent from this process, so the time counts the compositor's binding, the IPC
// event, the program's poll and click, and the recording window's report of the click.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model/key_sequence.h"
#include "platform/wayland/wayland_platform.h"
#include "program_in_session.h"
#include "storage/codepage.h"

namespace tapvane::wltest {
namespace {

// Time a process has spent on a CPU, in milliseconds.
double cpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    in >> ns;
    return static_cast<double>(ns) / 1e6;
}

double percentile(const std::vector<double>& sorted, double p) {
    const std::size_t i = std::min(sorted.size() - 1,
                                   static_cast<std::size_t>(p * static_cast<double>(sorted.size())));
    return sorted[i];
}

TEST(WaylandBench, KeyToClickAndIdleCpu) {
    Recorder target(kMainApp);
    Program program;
    program.write("Tapvane.txt", storage::encodeAnsi("  100   200   单击.左键  F3\r\n"));
    program.write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
    program.start();
    ASSERT_TRUE(program.waitForBindings());
    focus(target, kMainApp);

    std::string why;
    auto keyboard = platform::wayland::WaylandPlatform::open(&why);
    ASSERT_TRUE(keyboard) << why;
    const auto f3 = parseKeySequence("{F3}");
    ASSERT_TRUE(f3);

    constexpr int kPresses = 100;
    std::vector<double> latency;
    for (int i = 1; i <= kPresses; ++i) {
        const std::size_t before = count(target.lines(), "press 100 200 L -");
        const auto t0 = std::chrono::steady_clock::now();
        keyboard->send(*f3);
        ASSERT_TRUE(target.waitFor([before](const std::vector<std::string>& lines) {
            return count(lines, "press 100 200 L -") > before;
        })) << "press " << i << " gave no click";
        latency.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        // Apart as a person's presses are, so each is a press of its own.
        std::this_thread::sleep_for(60ms);
    }
    std::sort(latency.begin(), latency.end());

    // Idle: nothing pressed, the pointer still, for five seconds.
    std::this_thread::sleep_for(1s);
    const double cpuBefore = cpuMs(program.pid());
    const auto idleStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(5s);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - idleStart).count();
    const double idle = (cpuMs(program.pid()) - cpuBefore) / seconds;

    std::printf("headless sway, one-line list, %d presses of F3 on a virtual keyboard:\n",
                kPresses);
    std::printf("  key press to click in another window: median %.2f ms, p95 %.2f ms, "
                "max %.2f ms\n",
                percentile(latency, 0.5), percentile(latency, 0.95), latency.back());
    std::printf("  the idle program: %.3f ms of CPU per second\n", idle);
}

}  // namespace
}  // namespace tapvane::wltest
