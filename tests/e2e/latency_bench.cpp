// Figures for the program on Xvfb: the time from a key press to the click reaching a window,
// the CPU the idle program and the X server use, and the program's memory. Prints; asserts
// nothing about time.

#include <cstdio>
#include <fstream>
#include <sstream>

#include "program_fixture.h"

namespace tapvane::x11test {
namespace {

// Time a process has spent on a CPU, in milliseconds (the scheduler's nanosecond count, not the
// 10 ms clock ticks of /proc/PID/stat).
double cpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    in >> ns;
    return static_cast<double>(ns) / 1e6;
}

// One "Name:   123 kB" field of a /proc file, in kB; -1 when it is not there.
long procField(const std::string& file, const std::string& name) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            return std::stol(line.substr(name.size() + 1));
        }
    }
    return -1;
}

TEST_F(Program, Figures) {
    TargetWindow t(target());
    writeList({"800 600 单击.左键 F3"});
    tmp.write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
    launch();
    std::this_thread::sleep_for(1s);

    std::vector<double> latency;
    for (int i = 1; i <= 50; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        userKey(XK_F3, true);
        if (!t.waitForCount(ButtonPress, static_cast<std::size_t>(i), 2s)) {
            userKey(XK_F3, false);
            FAIL() << "press " << i << " never clicked";
        }
        userKey(XK_F3, false);
        latency.push_back(
            std::chrono::duration<double, std::milli>(t.seenOfType(ButtonPress).back().at - t0)
                .count());
        std::this_thread::sleep_for(150ms);
    }
    std::sort(latency.begin(), latency.end());
    std::printf(
        "key press -> ButtonPress, %zu presses: min %.2f ms, median %.2f ms, p95 %.2f ms, "
        "max %.2f ms\n",
        latency.size(), latency.front(), latency[latency.size() / 2],
        latency[latency.size() * 95 / 100], latency.back());

    std::this_thread::sleep_for(1s);
    const double program0 = cpuMs(program_->pid());
    const double server0 = cpuMs(testServerPid());
    std::this_thread::sleep_for(10s);
    const double program1 = cpuMs(program_->pid());
    const double server1 = cpuMs(testServerPid());
    std::printf("idle for 10 s: program %.2f ms/s, X server %.2f ms/s, together %.2f ms/s\n",
                (program1 - program0) / 10, (server1 - server0) / 10,
                (program1 - program0 + server1 - server0) / 10);
    // Most of the resident set is pages of the Qt libraries and the font files, read-only and
    // shared with every other Qt program on the desktop; the anonymous part is the program's
    // own heap and stacks.
    const std::string proc = "/proc/" + std::to_string(program_->pid());
    std::printf("program RSS: %.1f MB, of it anonymous %.1f MB\n",
                procField(proc + "/status", "VmRSS") / 1024.0,
                procField(proc + "/smaps_rollup", "Anonymous") / 1024.0);
}

}  // namespace
}  // namespace tapvane::x11test
