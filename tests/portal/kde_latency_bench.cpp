// Figures for the program on a headless KDE Plasma session through the desktop portals: the
// time from a hotkey's press on a RemoteDesktop keyboard to its click reaching another
// program's window (100 presses, median and 95th percentile), and the CPU the idle program
// uses there. Prints; asserts nothing about time.
//
// The press is sent from this process, so the time counts KWin's global shortcut, the portal's
// Activated signal, the program's poll, its click through its own RemoteDesktop session, and
// the recording window's report of the click.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kde_client.h"
#include "kde_environment.h"

namespace tapvane::portaltest {
namespace {

using namespace kdeclient;
using namespace std::chrono_literals;
using wltest::Recorder;

// Time a process has spent on a CPU, in milliseconds.
double cpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    in >> ns;
    return static_cast<double>(ns) / 1e6;
}

double percentile(const std::vector<double>& sorted, double p) {
    const std::size_t i = std::min(
        sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())));
    return sorted[i];
}

class KdeBench : public KdeTest {};

TEST_F(KdeBench, KeyToClickAndIdleCpu) {
    if (programFolder().empty()) {
        GTEST_SKIP() << "the program is not built";
    }
    Recorder target("tapvane-kde-target", recorderProgram());
    ASSERT_TRUE(target.waitForLine("size " + std::to_string(kOutputWidth) + " " +
                                   std::to_string(kOutputHeight)));
    ProgramInKde program(programFolder());
    program.write("Tapvane.txt", "  1000   600   \xb5\xa5\xbb\xf7.\xd7\xf3\xbc\xfc  F3\r\n");
    program.write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
    ASSERT_TRUE(program.start(session()));

    PortalBus bus;
    ASSERT_TRUE(bus.connected());
    std::string error;
    auto rd = startRemoteDesktop(bus, "tapvane_rd_bench", &error);
    ASSERT_TRUE(rd) << error;
    const auto clicks = [&target] {
        const std::vector<std::string> lines = target.lines();
        return std::count(lines.begin(), lines.end(), "press 1000 600 L -");
    };
    // Until the program has its hotkey, a press reaches the focused window instead.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (clicks() == 0 && std::chrono::steady_clock::now() < deadline) {
        pointerTo(bus, *rd, 1270, 710);
        button(bus, *rd, BTN_LEFT, true);
        button(bus, *rd, BTN_LEFT, false);
        chord(bus, *rd, {KEY_F3});
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_GT(clicks(), 0) << "no press of F3 clicked\n" << program.errors();

    constexpr int kPresses = 100;
    std::vector<double> latency;
    for (int i = 1; i <= kPresses; ++i) {
        const auto before = clicks();
        const auto t0 = std::chrono::steady_clock::now();
        chord(bus, *rd, {KEY_F3});
        ASSERT_TRUE(target.waitFor([before](const std::vector<std::string>& lines) {
            return std::count(lines.begin(), lines.end(), "press 1000 600 L -") > before;
        })) << "press "
            << i << " gave no click";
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

    std::printf(
        "headless KDE Plasma through the desktop portals, one-line list, %d presses of "
        "F3 on a RemoteDesktop keyboard:\n",
        kPresses);
    std::printf(
        "  key press to click in another window: median %.2f ms, p95 %.2f ms, "
        "max %.2f ms\n",
        percentile(latency, 0.5), percentile(latency, 0.95), latency.back());
    std::printf("  the idle program: %.3f ms of CPU per second\n", idle);
    bus.closeSession(rd->session);
}

}  // namespace
}  // namespace tapvane::portaltest
