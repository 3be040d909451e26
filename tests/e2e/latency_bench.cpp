// Figures for the program on Xvfb, with a one-line list and with a full list of 32,767 lines
// whose last line carries the hotkey, side by side: the time from a key press to the click
// reaching a window, the CPU the program uses while the user types into another window, the
// CPU the idle program and the X server use, the program's memory, and how many short taps are
// missed or click twice while every core is busy; and the time from a key press to its click
// right after a line typed characters the keyboard layout lacks. Prints; asserts nothing about
// time.

#include <atomic>
#include <cstdio>
#include <thread>
#include <fstream>
#include <sstream>

#include "model/position_list.h"
#include "program_fixture.h"
// After GoogleTest, which uses names that Xlib defines as macros.
#include "platform/x11/x11_keymap.h"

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

struct Figures {
    std::size_t lines = 0;
    std::vector<double> latency;  // sorted, ms
    std::vector<double> keySeen;  // sorted, ms: the focused target's own KeyPress
    double typingMs = 0;          // program CPU while 43 characters are typed elsewhere
    double idleProgram = 0;       // ms/s
    double idleServer = 0;        // ms/s
    double rssMb = 0;
    double anonMb = 0;
    int taps = 0;    // short taps while every core is busy
    int clicks = 0;  // clicks they made
    int missed = 0;  // taps without a click
    int extra = 0;   // clicks past the first of a tap
    // On a window the window manager manages, each sorted, ms, from a key press to its click:
    // the hotkey alone; pressed once a line has typed 中文 and the text has arrived, the line's
    // keycodes lent anew each time; pressed 30 ms after that line's own hotkey; and pressed
    // once the text has arrived when the same line ran half a second before.
    std::vector<double> plainManaged;
    std::vector<double> afterLent;
    std::vector<double> hard30;
    std::vector<double> afterLentAgain;
    double median() const { return latency.empty() ? 0 : latency[latency.size() / 2]; }
    double p95() const { return latency.empty() ? 0 : latency[latency.size() * 95 / 100]; }
};

double medianOf(const std::vector<double>& v) {
    return v.empty() ? 0 : v[v.size() / 2];
}
double p95Of(const std::vector<double>& v) {
    return v.empty() ? 0 : v[v.size() * 95 / 100];
}
double maxOf(const std::vector<double>& v) {
    return v.empty() ? 0 : v.back();
}

// Enough presses for a median that moves by less than a tenth of a millisecond between runs.
constexpr int kPresses = 100;
// Runs of the line that types characters outside the layout, for each of the two figures, and
// the pause after each: long enough for the keycodes lent to them to go back, so that each run
// lends them anew.
constexpr int kTypingRuns = 20;
constexpr auto kAfterTypingRun = platform::x11::kLoanKeep + 1s;
// What that line types; the target sees 文 last.
constexpr KeySym kLastTyped = 0x1006587;

class Bench : public Program {
  protected:
    // Starts the program on `lines` lines, the last bound to F3, and measures it.
    Figures measure(std::size_t lines) {
        Figures out;
        out.lines = lines;
        std::vector<std::string> list;
        list.reserve(lines);
        for (std::size_t i = 0; i + 1 < lines; ++i) {
            list.push_back(std::to_string(100 + i % 1000) + " " + std::to_string(100 + i / 1000) +
                           " 默认 <热键未定义>");
        }
        list.push_back("800 600 单击.左键 F3");
        writeList(list);
        tmp.write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
        TargetWindow t(target());
        launch();
        std::this_thread::sleep_for(1s);
        if (HasFatalFailure()) {
            return out;
        }

        // The user presses the hotkey while working in another program: that one has the focus
        // and gets the key itself, the program sees it only as the global key event. The time
        // until the target's own KeyPress is what the X server and the target take anyway.
        focus(t.id());
        std::this_thread::sleep_for(500ms);
        for (int i = 1; i <= kPresses; ++i) {
            const std::size_t keysBefore = t.seenOfType(KeyPress).size();
            const auto t0 = std::chrono::steady_clock::now();
            userKey(XK_F3, true);
            if (!t.waitForCount(ButtonPress, static_cast<std::size_t>(i), 2s)) {
                userKey(XK_F3, false);
                ADD_FAILURE() << "press " << i << " never clicked with " << lines << " lines";
                return out;
            }
            userKey(XK_F3, false);
            auto ms = [&](std::chrono::steady_clock::time_point at) {
                return std::chrono::duration<double, std::milli>(at - t0).count();
            };
            out.latency.push_back(ms(t.seenOfType(ButtonPress).back().at));
            if (const std::vector<Seen> keys = t.seenOfType(KeyPress); keys.size() > keysBefore) {
                out.keySeen.push_back(ms(keys[keysBefore].at));
            }
            std::this_thread::sleep_for(150ms);
        }
        std::sort(out.latency.begin(), out.latency.end());
        std::sort(out.keySeen.begin(), out.keySeen.end());

        // Someone types into another window: 43 characters, 10 a second, none of them a hotkey
        // of the list, each held 40 ms.
        focus(t.id());
        std::this_thread::sleep_for(500ms);
        const std::string text = "the quick brown fox jumps over the lazy dog";
        const double typing0 = cpuMs(program_->pid());
        for (char c : text) {
            const KeySym k = c == ' ' ? XK_space : static_cast<KeySym>(c);
            userKey(k, true);
            std::this_thread::sleep_for(40ms);
            userKey(k, false);
            std::this_thread::sleep_for(60ms);
        }
        std::this_thread::sleep_for(200ms);
        out.typingMs = cpuMs(program_->pid()) - typing0;

        std::this_thread::sleep_for(1s);
        const double program0 = cpuMs(program_->pid());
        const double server0 = cpuMs(testServerPid());
        std::this_thread::sleep_for(10s);
        out.idleProgram = (cpuMs(program_->pid()) - program0) / 10;
        out.idleServer = (cpuMs(testServerPid()) - server0) / 10;
        // Most of the resident set is pages of the Qt libraries and the font files, read-only
        // and shared with every other Qt program on the desktop; the anonymous part is the
        // program's own heap and stacks.
        const std::string proc = "/proc/" + std::to_string(program_->pid());
        out.rssMb = procField(proc + "/status", "VmRSS") / 1024.0;
        out.anonMb = procField(proc + "/smaps_rollup", "Anonymous") / 1024.0;

        // Short taps while every core is busy with a spinning loop: a tap is counted as missed
        // when no click arrives before the next tap begins, and every further click in that time
        // as extra.
        std::atomic<bool> stopBusy{false};
        std::vector<std::thread> busy;
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
            busy.emplace_back([&stopBusy] {
                volatile unsigned long spins = 0;
                while (!stopBusy.load(std::memory_order_relaxed)) {
                    spins = spins + 1;
                }
            });
        }
        const std::size_t clicksBefore = t.seenOfType(ButtonPress).size();
        std::vector<std::chrono::steady_clock::time_point> starts;
        for (int i = 0; i < 200; ++i) {
            starts.push_back(std::chrono::steady_clock::now());
            userKey(XK_F3, true);
            std::this_thread::sleep_for(30ms);
            userKey(XK_F3, false);
            std::this_thread::sleep_for(170ms);
        }
        std::this_thread::sleep_for(500ms);
        stopBusy = true;
        for (std::thread& b : busy) {
            b.join();
        }
        const std::vector<Seen> clicks = t.seenOfType(ButtonPress);
        out.taps = static_cast<int>(starts.size());
        out.clicks = static_cast<int>(clicks.size() - clicksBefore);
        std::size_t c = clicksBefore;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            int n = 0;
            while (c < clicks.size() &&
                   (i + 1 == starts.size() || clicks[c].at < starts[i + 1])) {
                ++n;
                ++c;
            }
            out.missed += n == 0 ? 1 : 0;
            out.extra += n > 1 ? n - 1 : 0;
        }
        program_.reset();
        afterTyping(out);
        return out;
    }

    // A new start of the program on the same list with one more line: F6 types 中文, which a
    // US keyboard lacks. The line stands in place of the first one of a full list. The target
    // here is an ordinary window that the window manager manages, as the user's programs are:
    // openbox then sees each click on it first (it focuses and raises the window it lands on),
    // and a click waits while openbox is busy, for instance binding its keys again after a
    // change of the keyboard mapping.
    void afterTyping(Figures& out) {
        TargetOptions o = target();
        o.overrideRedirect = false;
        TargetWindow t(o);
        ASSERT_TRUE(eventually([&] { return viewable(t.id()) && !stacking().empty(); }));
        std::this_thread::sleep_for(300ms);
        const auto [x, y] = origin(t.id());
        std::vector<std::string> list;
        list.push_back(std::to_string(x + 50) + " " + std::to_string(y + 50) +
                       " 单击.左键 F6 中文");
        for (std::size_t i = 1; i + 1 < out.lines; ++i) {
            list.push_back(std::to_string(100 + i % 1000) + " " + std::to_string(100 + i / 1000) +
                           " 默认 <热键未定义>");
        }
        list.push_back(std::to_string(x + 100) + " " + std::to_string(y + 100) +
                       " 单击.左键 F3");
        writeList(list);
        launch();
        std::this_thread::sleep_for(1s);
        if (HasFatalFailure()) {
            return;
        }
        activate(t.id());
        std::this_thread::sleep_for(500ms);
        auto typed = [](std::size_t runs) {
            return [runs](const std::vector<Seen>& seen) {
                return static_cast<std::size_t>(
                           std::count_if(seen.begin(), seen.end(), [](const Seen& s) {
                               return s.type == KeyPress && s.keysym == kLastTyped;
                           })) >= runs;
            };
        };
        std::size_t runs = 0;
        // F3's clicks, told from F6's by where they land: openbox may hold a click back until
        // it has handled what came before it, so they need not arrive in order.
        auto f3Clicks = [&t] {
            std::vector<Seen> seen = t.seen();
            seen.erase(std::remove_if(seen.begin(), seen.end(),
                                      [](const Seen& s) {
                                          return s.type != ButtonPress || s.x != 100 ||
                                                 s.y != 100;
                                      }),
                       seen.end());
            return seen;
        };
        // Presses F3 now and adds the time to its (first) click to `into`; false when none came.
        auto f3 = [&](std::vector<double>& into) {
            const std::size_t before = f3Clicks().size();
            const auto t0 = std::chrono::steady_clock::now();
            userKey(XK_F3, true);
            const bool clicked = t.waitFor(
                [&](const std::vector<Seen>& seen) {
                    return static_cast<std::size_t>(std::count_if(
                               seen.begin(), seen.end(), [](const Seen& s) {
                                   return s.type == ButtonPress && s.x == 100 && s.y == 100;
                               })) > before;
                },
                5s);
            userKey(XK_F3, false);
            if (!clicked) {
                ADD_FAILURE() << "F3 never clicked with " << out.lines << " lines";
                return false;
            }
            into.push_back(
                std::chrono::duration<double, std::milli>(f3Clicks()[before].at - t0).count());
            return true;
        };
        // F6 tapped and, `before` after its press, F3; or, when `before` is 0, F3 once 文 has
        // reached the target.
        auto f6ThenF3 = [&](std::chrono::milliseconds before, std::vector<double>& into) {
            const auto t0 = std::chrono::steady_clock::now();
            userKey(XK_F6, true);
            std::this_thread::sleep_for(30ms);
            userKey(XK_F6, false);
            ++runs;
            if (before == 0ms && !t.waitFor(typed(runs), 5s)) {
                ADD_FAILURE() << "F6 typed nothing with " << out.lines << " lines";
                return false;
            }
            std::this_thread::sleep_until(t0 + before);
            if (!f3(into)) {
                return false;
            }
            if (!t.waitFor(typed(runs), 5s)) {
                ADD_FAILURE() << "F6 typed nothing with " << out.lines << " lines";
                return false;
            }
            return true;
        };
        for (int i = 0; i < kTypingRuns; ++i) {
            if (!f3(out.plainManaged)) {
                return;
            }
            std::this_thread::sleep_for(300ms);
        }
        for (int i = 0; i < kTypingRuns; ++i) {
            if (!f6ThenF3(0ms, out.afterLent)) {
                return;
            }
            std::this_thread::sleep_for(kAfterTypingRun);
        }
        for (int i = 0; i < kTypingRuns; ++i) {
            if (!f6ThenF3(30ms, out.hard30)) {
                return;
            }
            std::this_thread::sleep_for(kAfterTypingRun);
        }
        // The same line again soon after: its characters may still be lent.
        for (int i = 0; i < kTypingRuns; ++i) {
            if (!f6ThenF3(0ms, out.afterLentAgain)) {
                return;
            }
            std::this_thread::sleep_for(500ms);
        }
        for (auto* v : {&out.plainManaged, &out.afterLent, &out.hard30, &out.afterLentAgain}) {
            std::sort(v->begin(), v->end());
        }
        program_.reset();
    }

    // Asks the window manager to activate (focus and raise) a window, as a pager does.
    void activate(Window w) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2;
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(user_, DefaultRootWindow(user_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XSync(user_, False);
    }
};

TEST_F(Bench, Figures) {
    const Figures one = measure(1);
    ASSERT_FALSE(HasFailure());
    const Figures full = measure(PositionList::kCapacity);
    ASSERT_FALSE(HasFailure());

    std::printf("%-44s %14s %14s\n", "", "1 line", "32,767 lines");
    auto row = [](const char* what, double a, double b) {
        std::printf("%-44s %14.2f %14.2f\n", what, a, b);
    };
    std::printf("key press -> ButtonPress, %zu presses (hotkey on the last line):\n",
                one.latency.size());
    row("  min, ms", one.latency.front(), full.latency.front());
    row("  median, ms", one.median(), full.median());
    row("  p95, ms", one.p95(), full.p95());
    row("  max, ms", one.latency.back(), full.latency.back());
    auto median = [](const std::vector<double>& v) { return v.empty() ? 0 : v[v.size() / 2]; };
    row("  the target's own KeyPress, median, ms", median(one.keySeen), median(full.keySeen));
    row("program CPU, 43 characters typed elsewhere, ms", one.typingMs, full.typingMs);
    row("idle for 10 s: program, ms/s", one.idleProgram, full.idleProgram);
    row("idle for 10 s: X server, ms/s", one.idleServer, full.idleServer);
    row("program RSS, MB", one.rssMb, full.rssMb);
    row("  of it anonymous, MB", one.anonMb, full.anonMb);
    std::printf("full list against one line: median %.2fx (+%.2f ms), p95 %.2fx, typing CPU "
                "%.2fx (+%.0f ms)\n",
                full.median() / one.median(), full.median() - one.median(), full.p95() / one.p95(),
                full.typingMs / one.typingMs, full.typingMs - one.typingMs);
    std::printf("%d taps of 30 ms, a busy loop on each of %u cores:\n", one.taps,
                std::max(1u, std::thread::hardware_concurrency()));
    auto count = [](const char* what, int a, int b) {
        std::printf("%-44s %14d %14d\n", what, a, b);
    };
    count("  clicks", one.clicks, full.clicks);
    count("  missed taps", one.missed, full.missed);
    count("  extra clicks", one.extra, full.extra);
    std::printf("on a window openbox manages, %d presses each, key press -> ButtonPress:\n",
                kTypingRuns);
    auto figures = [&](const char* what, const std::vector<double>& a,
                       const std::vector<double>& b) {
        std::printf("  %s\n", what);
        row("    median, ms", medianOf(a), medianOf(b));
        row("    p95, ms", p95Of(a), p95Of(b));
        row("    max, ms", maxOf(a), maxOf(b));
    };
    figures("the hotkey alone", one.plainManaged, full.plainManaged);
    figures("right after a line typed 中文 (outside the layout)", one.afterLent, full.afterLent);
    figures("pressed 30 ms after that line's hotkey, while it runs", one.hard30, full.hard30);
    figures("right after that line typed 中文 again, 0.5 s after its last run", one.afterLentAgain,
            full.afterLentAgain);
}

}  // namespace
}  // namespace tapvane::x11test
