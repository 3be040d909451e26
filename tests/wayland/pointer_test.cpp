// Clicks through the virtual pointer, over a layout of two outputs one of which lies at negative
// coordinates, into real windows that record where each press and release reached them.

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
}  // namespace tapvane::wltest
