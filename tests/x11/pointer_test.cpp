// Clicks made through the backend must reach a real window at exactly the given root position
// with the right button.

#include "x11_fixture.h"

namespace tapvane::x11test {
namespace {

using platform::Button;
using platform::Point;

// Pairs the button asked of the backend with the number X reports for it, so a swapped mapping
// shows. The point is in root coordinates and has to lie inside the target window, or no event
// reaches it.
struct ClickCase {
    const char* name;
    Button button;
    unsigned int xButton;
    int clicks;
    Point at;
};

// The 400x300 window at (100, 80) covers x 100 to 499 and y 80 to 379, so {499, 379} is the last
// pixel that still hits it.
constexpr ClickCase kClicks[] = {
    {"left single", Button::Left, 1, 1, {150, 120}},
    {"right single", Button::Right, 3, 1, {420, 300}},
    {"left double", Button::Left, 1, 2, {333, 222}},
    {"right double", Button::Right, 3, 2, {101, 81}},
    {"left on the far corner", Button::Left, 1, 1, {499, 379}},
};

TEST_F(X11Test, ClicksLandAtTheGivenRootPositionWithTheirButton) {
    TargetOptions options;  // a 400x300 window at (100, 80)
    TargetWindow target(options);
    // The window keeps its events across cases, so each case checks only the entries from this
    // index on: "left double" starts at 2 and expects 4 in total.
    std::size_t pressesBefore = 0;
    for (const ClickCase& c : kClicks) {
        SCOPED_TRACE(c.name);
        platform_->moveTo(c.at);
        EXPECT_EQ(platform_->position(), c.at);
        for (int i = 0; i < c.clicks; ++i) {
            platform_->press(c.button);
            platform_->release(c.button);
        }
        const std::size_t presses = pressesBefore + static_cast<std::size_t>(c.clicks);
        ASSERT_TRUE(target.waitForCount(ButtonPress, presses));
        ASSERT_TRUE(target.waitForCount(ButtonRelease, presses));
        const auto pressed = target.seenOfType(ButtonPress);
        const auto released = target.seenOfType(ButtonRelease);
        // Stops the test before the loop below indexes a list of unexpected length.
        ASSERT_EQ(pressed.size(), presses) << "no more clicks than asked for";
        for (std::size_t i = pressesBefore; i < presses; ++i) {
            for (const Seen& s : {pressed[i], released[i]}) {
                EXPECT_EQ(s.button, c.xButton);
                EXPECT_EQ(s.xRoot, c.at.x);
                EXPECT_EQ(s.yRoot, c.at.y);
                // Window coordinates are the root ones less the window's origin: {150, 120} must
                // arrive as (50, 40).
                EXPECT_EQ(s.x, c.at.x - options.x);
                EXPECT_EQ(s.y, c.at.y - options.y);
            }
        }
        pressesBefore = presses;
    }
}

TEST_F(X11Test, PressHoldsTheButtonUntilRelease) {
    TargetWindow target;
    platform_->moveTo({200, 200});
    platform_->press(Button::Left);
    ASSERT_TRUE(target.waitForCount(ButtonPress, 1));
    // Moving while held drags; the release comes where the pointer is then.
    platform_->moveTo({260, 210});
    EXPECT_FALSE(target.waitForCount(ButtonRelease, 1, 100ms)) << "press alone released";
    platform_->release(Button::Left);
    ASSERT_TRUE(target.waitForCount(ButtonRelease, 1));
    const Seen up = target.seenOfType(ButtonRelease)[0];
    EXPECT_EQ(up.xRoot, 260);
    EXPECT_EQ(up.yRoot, 210);
    // X reports the button state from just before the event, so a release still carries its own
    // button's mask.
    EXPECT_TRUE(up.state & Button1Mask) << "the button was down until this release";
}

TEST_F(X11Test, PositionFollowsAPointerMovedByTheUser) {
    // The warp goes through the user's connection, so a position remembered from the backend's own
    // last move would be wrong here. XSync has the server carry it out before the backend asks.
    XWarpPointer(user_, 0, DefaultRootWindow(user_), 0, 0, 0, 0, 640, 512);
    XSync(user_, False);
    EXPECT_EQ(platform_->position(), (Point{640, 512}));
    platform_->moveTo({0, 0});
    EXPECT_EQ(platform_->position(), (Point{0, 0}));
}

}  // namespace
}  // namespace tapvane::x11test
