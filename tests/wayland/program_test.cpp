// The whole program on a headless sway, as a user runs it there: started inside the session,
// its hotkeys pressed on a virtual keyboard while another program's window has the focus, and
// that window recording the clicks and the text that reach it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/wayland/wayland_platform.h"
#include "program_in_session.h"
#include "storage/codepage.h"
#include "sway_tree.h"

namespace tapvane::wltest {
namespace {

const std::string kList = storage::encodeAnsi("  100   200   单击.左键  F3  ab中\r\n");

// Each press of a bound hotkey gives one click at its line's position and its text, with
// another program's window focused; none is missed.
TEST(WaylandProgram, EachPressOfAHotkeyClicksItsLineAndTypesItsText) {
    Recorder target(kMainApp);
    Program program;
    program.write("Tapvane.txt", kList);
    program.write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
    program.start();
    ASSERT_TRUE(program.waitForBindings());
    focus(target, kMainApp);
    constexpr int kPresses = 200;
    for (int i = 1; i <= kPresses; ++i) {
        ASSERT_TRUE(pressKey("F3"));
        ASSERT_TRUE(target.waitFor([i](const std::vector<std::string>& lines) {
            return count(lines, "key U4E2D - 中") >= static_cast<std::size_t>(i);
        })) << "press " << i << " gave no click and text";
    }
    const std::vector<std::string> lines = target.lines();
    EXPECT_EQ(count(lines, "press 100 200 L -"), static_cast<std::size_t>(kPresses));
    EXPECT_EQ(count(lines, "release 100 200 L -"), static_cast<std::size_t>(kPresses));
    EXPECT_EQ(count(lines, "key a - a"), static_cast<std::size_t>(kPresses));
    EXPECT_EQ(count(lines, "key b - b"), static_cast<std::size_t>(kPresses));
    // The hotkey itself never reaches the window: the program has it.
    EXPECT_EQ(count(lines, "key F3 - "), 0u);
}

// However the program ends, its keys go back to the other programs: after SIGTERM at once, and
// after SIGKILL with the next start, which removes what the killed one left.
TEST(WaylandProgram, TheKeysGoBackToOtherProgramsWhenItEnds) {
    Recorder target(kMainApp);
    const auto f3Reaches = [&target] {
        const std::size_t before = count(target.lines(), "key F3 - ");
        return pressKey("F3") && target.waitFor([before](const std::vector<std::string>& l) {
                   return count(l, "key F3 - ") > before;
               });
    };
    {
        Program program;
        program.write("Tapvane.txt", kList);
        program.start();
        ASSERT_TRUE(program.waitForBindings());
        program.stop(SIGTERM);
    }
    focus(target, kMainApp);
    EXPECT_TRUE(f3Reaches());

    Program killed;
    killed.write("Tapvane.txt", kList);
    killed.start();
    ASSERT_TRUE(killed.waitForBindings());
    killed.stop(SIGKILL);
    Program next;
    next.write("Tapvane.txt", storage::encodeAnsi("  1   1   单击.左键  F4\r\n"));
    next.start();
    ASSERT_TRUE(next.waitForBindings("F4"));
    focus(target, kMainApp);
    EXPECT_TRUE(f3Reaches()) << "the killed program's F3 binding is still there";
}

// F12 takes the pointer's position, read where it is, into the list.
TEST(WaylandProgram, F12TakesThePointersPosition) {
    Recorder target(kMainApp);
    Program program;
    program.write("Tapvane.txt", kList);
    program.start();
    ASSERT_TRUE(program.waitForBindings());
    std::string why;
    auto mover = platform::wayland::WaylandPlatform::open(&why);
    ASSERT_TRUE(mover) << why;
    mover->moveTo({321, 456});
    ASSERT_TRUE(pressKey("F12"));
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (program.read("Tapvane.txt").find("321") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    const std::string list = storage::decodeAnsi(program.read("Tapvane.txt"));
    const std::size_t at = list.find("321");
    ASSERT_NE(at, std::string::npos) << list;
    EXPECT_NE(list.find(" 456 ", at), std::string::npos) << list;
}

// "窗口置顶" on sway: the main window floats above the tiled windows on every workspace. With
// no tray to hide to, Esc sets it aside in sway's scratchpad and says once where it went;
// Shift+PageUp brings it back, still kept on top.
TEST(WaylandProgram, KeptOnTopItFloatsAndWithoutATrayEscSetsItAside) {
    Recorder target(kMainApp);
    Program program;
    program.write("Tapvane.txt", kList);
    program.write("Tapvane.ini", "[Main]\r\nwindowOnTop=1\r\nClickHintSound=0\r\n");
    program.start();
    ASSERT_TRUE(program.waitForBindings());
    const pid_t pid = program.pid();
    // The program's windows but the start-up hint, which comes and goes on its own.
    const auto windows = [pid] {
        std::vector<TreeWindow> out = windowsOf(pid);
        std::erase_if(out, [](const TreeWindow& w) { return w.title == "Tapvanix"; });
        return out;
    };
    const auto main = [&windows] {
        const std::vector<TreeWindow> all = windows();
        return all.empty() ? TreeWindow{} : all.front();
    };
    ASSERT_TRUE(eventually([&] { return main().floating && main().sticky; }));

    ASSERT_TRUE(swaymsg("[con_id=" + std::to_string(main().id) + "] focus"));
    ASSERT_TRUE(pressKey("Escape"));
    // The window goes aside, and a box says where.
    ASSERT_TRUE(eventually([&] {
        const std::vector<TreeWindow> all = windows();
        return all.size() == 2 && all.front().inScratchpad && !all.back().inScratchpad;
    }));
    ASSERT_TRUE(swaymsg("[con_id=" + std::to_string(windows().back().id) + "] focus"));
    ASSERT_TRUE(pressKey("Return"));
    ASSERT_TRUE(eventually([&] { return windows().size() == 1; }));
    // F12 serves only the shown window: set aside, it leaves the key to other programs.
    EXPECT_TRUE(program.waitForBindings("F12", false));

    focus(target, kMainApp);
    ASSERT_TRUE(run({"wtype", "-M", "shift", "-k", "Prior", "-m", "shift"}));
    ASSERT_TRUE(eventually([&] { return !main().inScratchpad && main().id != 0; }));
    EXPECT_TRUE(main().floating && main().sticky);
    EXPECT_TRUE(program.waitForBindings("F12"));
    // Set aside again, no second box.
    ASSERT_TRUE(swaymsg("[con_id=" + std::to_string(main().id) + "] focus"));
    ASSERT_TRUE(pressKey("Escape"));
    ASSERT_TRUE(eventually([&] { return main().inScratchpad; }));
    std::this_thread::sleep_for(300ms);  // room for a box that should not come
    EXPECT_EQ(windows().size(), 1u);
}

// An X server of the Wayland session, as GNOME and KDE Plasma run one for X11 programs.
class XWaylandServer {
  public:
    XWaylandServer() {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const char* argv[] = {"Xwayland", "-displayfd", "3", "-noreset", nullptr};
        posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // It writes its display number once it takes connections.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        display_ = number.empty() ? "" : ":" + number;
    }
    ~XWaylandServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitFor(pid_);
        }
    }
    XWaylandServer(const XWaylandServer&) = delete;
    XWaylandServer& operator=(const XWaylandServer&) = delete;

    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// On a Wayland desktop the program cannot work on, it runs through XWayland and says what does
// not work there: in a box the first time, on standard error at every start.
TEST(WaylandProgram, ThroughXWaylandItSaysWhatDoesNotWorkInABoxOnce) {
    XWaylandServer xwayland;
    ASSERT_FALSE(xwayland.display().empty());
    Program program;
    program.write("Tapvane.txt", kList);
    pid_t pid = 0;
    const auto windows = [&pid] {
        std::vector<TreeWindow> out = windowsOf(pid);
        std::erase_if(out, [](const TreeWindow& w) { return w.title == "Tapvanix"; });
        return out;
    };
    const std::string told = "XWayland";
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first start" : "second start");
        program.start({"DISPLAY=" + xwayland.display(), "SWAYSOCK"});
        pid = program.pid();
        ASSERT_TRUE(eventually([&] {
            return program.read("stderr.txt").find(told) != std::string::npos && !windows().empty();
        })) << program.read("stderr.txt");
        if (first) {
            ASSERT_TRUE(eventually([&] { return windows().size() == 2; }));
            ASSERT_TRUE(swaymsg("[con_id=" + std::to_string(windows().back().id) + "] focus"));
            ASSERT_TRUE(pressKey("Return"));
            ASSERT_TRUE(eventually([&] { return windows().size() == 1; }));
        } else {
            std::this_thread::sleep_for(500ms);  // room for a box that should not come
            EXPECT_EQ(windows().size(), 1u);
        }
        program.stop(SIGTERM);
        program.write("stderr.txt", "");
    }
}

}  // namespace
}  // namespace tapvane::wltest
