// Clicks through the virtual pointer, over a layout of two outputs one of which lies at negative
// coordinates, into real windows that record where each press and release reached them.

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/wayland/wayland_platform.h"
#include "sway_session.h"

namespace tapvane::wltest {
namespace {

using platform::Button;
using platform::Point;
using platform::wayland::OutputBox;
using platform::wayland::WaylandPlatform;

std::unique_ptr<WaylandPlatform> openPlatform() {
    std::string why;
    auto platform = WaylandPlatform::open(&why);
    EXPECT_TRUE(platform) << why;
    return platform;
}

std::string sizeLine(const ConfiguredOutput& o) {
    return "size " + std::to_string(o.width) + " " + std::to_string(o.height);
}

TEST(WaylandPointer, OpenSeesTheWholeLayout) {
    auto platform = openPlatform();
    ASSERT_TRUE(platform);
    std::vector<OutputBox> outputs = platform->outputs();
    std::sort(outputs.begin(), outputs.end(),
              [](const OutputBox& a, const OutputBox& b) { return a.x < b.x; });
    const std::vector<OutputBox> expected = {
        {kLeftOutput.x, kLeftOutput.y, kLeftOutput.width, kLeftOutput.height},
        {kMainOutput.x, kMainOutput.y, kMainOutput.width, kMainOutput.height}};
    EXPECT_EQ(outputs, expected);
    const int top = std::min(kLeftOutput.y, kMainOutput.y);
    const int bottom = std::max(kLeftOutput.y + kLeftOutput.height, kMainOutput.y + kMainOutput.height);
    const OutputBox bounds{kLeftOutput.x, top, kMainOutput.x + kMainOutput.width - kLeftOutput.x,
                           bottom - top};
    EXPECT_EQ(platform->layoutBounds(), bounds);
}

TEST(WaylandPointer, OpenFailsWithAReasonWithoutACompositor) {
    std::string why;
    EXPECT_FALSE(WaylandPlatform::open(&why, "no-such-wayland-socket"));
    EXPECT_NE(why.find("no-such-wayland-socket"), std::string::npos) << why;
}

TEST(WaylandPointer, EachClickIsOnePressAndOneReleaseAtItsPointOnEitherOutput) {
    Recorder main(kMainApp);
    Recorder left(kLeftApp);
    ASSERT_TRUE(main.waitForLine(sizeLine(kMainOutput))) << ::testing::PrintToString(main.lines());
    ASSERT_TRUE(left.waitForLine(sizeLine(kLeftOutput))) << ::testing::PrintToString(left.lines());
    auto platform = openPlatform();
    ASSERT_TRUE(platform);

    struct Click {
        Point at;  // in the layout
        Button button;
        bool onLeft;
        Point surface;  // where the window must see it
    };
    const Click clicks[] = {
        {{10, 20}, Button::Left, false, {10, 20}},
        {{1023, 767}, Button::Left, false, {1023, 767}},  // the main output's last pixel
        {{-790, -190}, Button::Left, true, {10, 10}},     // negative layout coordinates
        {{512, 384}, Button::Right, false, {512, 384}},
        {{-1, 399}, Button::Right, true, {799, 599}},  // the left output's last pixel
        {{0, 0}, Button::Left, false, {0, 0}},
    };
    std::vector<std::string> expectedMain;
    std::vector<std::string> expectedLeft;
    for (const Click& c : clicks) {
        Recorder& target = c.onLeft ? left : main;
        const std::size_t before = target.lines().size();
        platform->moveTo(c.at);
        EXPECT_EQ(platform->position(), c.at);
        platform->press(c.button);
        platform->release(c.button);
        const std::string where = std::to_string(c.surface.x) + " " + std::to_string(c.surface.y) +
                                  (c.button == Button::Left ? " L -" : " R -");
        (c.onLeft ? expectedLeft : expectedMain).push_back("press " + where);
        (c.onLeft ? expectedLeft : expectedMain).push_back("release " + where);
        EXPECT_TRUE(target.waitFor([&](const std::vector<std::string>& lines) {
            for (std::size_t i = before; i < lines.size(); ++i) {
                if (lines[i].rfind("release ", 0) == 0) {
                    return true;
                }
            }
            return false;
        })) << "click at " << c.at.x << "," << c.at.y << ::testing::PrintToString(main.lines())
            << ::testing::PrintToString(left.lines());
    }
    auto buttons = [](Recorder& r) {
        std::vector<std::string> all;
        for (const std::string& line : r.lines()) {
            if (line.rfind("press ", 0) == 0 || line.rfind("release ", 0) == 0) {
                all.push_back(line);
            }
        }
        return all;
    };
    EXPECT_EQ(buttons(main), expectedMain);
    EXPECT_EQ(buttons(left), expectedLeft);
}

// The pointer is moved by another client (a second backend, as the user's mouse would); the
// reading finds it on either output, and the window under it keeps the keyboard focus.
TEST(WaylandPointer, ReadingFindsThePointerWhereverItIsWithoutTakingTheFocus) {
    Recorder main(kMainApp);
    ASSERT_TRUE(main.waitForLine(sizeLine(kMainOutput))) << ::testing::PrintToString(main.lines());
    auto mover = openPlatform();
    auto reader = openPlatform();
    ASSERT_TRUE(mover && reader);
    // The click gives the window the focus; by its release, the window has heard everything
    // that opening the backends made the compositor tell it.
    mover->moveTo({300, 200});
    mover->press(Button::Left);
    mover->release(Button::Left);
    ASSERT_TRUE(main.waitForLine("release 300 200 L -")) << ::testing::PrintToString(main.lines());
    const std::size_t focused = main.lines().size();

    for (const Point at : {Point{5, 6}, Point{-700, -150}, Point{1023, 767}, Point{-800, 399}}) {
        mover->moveTo(at);
        EXPECT_EQ(reader->readPointer(), std::optional<Point>(at));
        EXPECT_EQ(reader->position(), at);
    }
    mover->moveTo({640, 480});
    mover->press(Button::Left);
    mover->release(Button::Left);
    ASSERT_TRUE(main.waitForLine("release 640 480 L -", focused));
    const std::vector<std::string> lines = main.lines();
    for (std::size_t i = focused; i < lines.size(); ++i) {
        EXPECT_NE(lines[i], "leave") << ::testing::PrintToString(lines);
    }
}

// Runs a sway command through its IPC socket, as the user would with swaymsg.
bool swaymsg(const std::string& command) {
    const std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/ipc.sock";
    const std::string line = "swaymsg -s '" + socket + "' '" + command + "' > /dev/null";
    return std::system(line.c_str()) == 0;
}

// Reads the backend's connection until `done` holds, as the front end's notifier would.
bool pumpUntil(WaylandPlatform& platform, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        pollfd p{platform.connectionFd(), POLLIN, 0};
        poll(&p, 1, 100);
        platform.processEvents();
    }
    return true;
}

// An output plugged in while the backend runs widens the layout its motions cover. (sway 1.7
// keeps a disabled output's global, so taking one away cannot be shown here.)
TEST(WaylandPointer, TheLayoutFollowsAnOutputPluggedIn) {
    auto platform = openPlatform();
    ASSERT_TRUE(platform);
    const OutputBox before = platform->layoutBounds();
    ASSERT_TRUE(swaymsg("create_output"));
    OutputBox added;
    ASSERT_TRUE(pumpUntil(*platform, [&] {
        for (const OutputBox& o : platform->outputs()) {
            if (o.x >= before.x + before.width && o.width > 0) {
                added = o;
                return true;
            }
        }
        return false;
    })) << "no output appeared right of the layout";
    EXPECT_EQ(platform->layoutBounds().width, added.x + added.width - before.x);

    // The pointer reaches the new output.
    const Point inside{added.x + 20, added.y + 30};
    platform->moveTo(inside);
    auto reader = openPlatform();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->readPointer(), std::optional<Point>(inside));
}

}  // namespace
}  // namespace tapvane::wltest
