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

}  // namespace
}  // namespace tapvane::wltest
