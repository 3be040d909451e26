// Opening the backend, the bell and the clock.

#include "support/scoped_env.h"
#include "x11_fixture.h"

#include <X11/XKBlib.h>
#include <stdlib.h>

#include "xvfb.h"

namespace tapvane::x11test {
namespace {

using platform::x11::X11Platform;

using tapvane::testing::ScopedEnv;

// Needs no fixture: the test environment has already pointed DISPLAY at the private server, and no
// name is passed here.
TEST(X11Open, SucceedsOnAnXServerWithXtestAndXInput2) {
    std::string whyNot = "untouched";
    auto platform = X11Platform::open(&whyNot);
    ASSERT_TRUE(platform) << whyNot;
    EXPECT_FALSE(platform->isXWayland());
    EXPECT_GE(platform->connectionFd(), 0);
}

TEST(X11Open, FailsWithAReasonWhereThereIsNoUsableDisplay) {
    struct Case {
        const char* name;
        const char* display;         // $DISPLAY
        const char* waylandDisplay;  // $WAYLAND_DISPLAY
        std::string argument;        // the display asked for explicitly
        const char* reasonMentions;
    };
    // Built inside the test because testDisplay() is filled only once the environment has started
    // the server. In the last row DISPLAY names that running server, so falling back to it would
    // succeed; a failure that mentions :4712 proves the argument won.
    const Case cases[] = {
        {"no DISPLAY", nullptr, nullptr, "", "DISPLAY"},
        {"Wayland without XWayland", nullptr, "wayland-0", "", "Wayland"},
        {"empty DISPLAY", "", nullptr, "", "DISPLAY"},
        {"nothing listens there", ":4711", nullptr, "", ":4711"},
        {"malformed name", "no-colon-here", nullptr, "", "no-colon-here"},
        {"explicit name beats DISPLAY", testDisplay().c_str(), nullptr, ":4712", ":4712"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.waylandDisplay);
        std::string whyNot;
        EXPECT_EQ(X11Platform::open(&whyNot, c.argument), nullptr);
        EXPECT_NE(whyNot.find(c.reasonMentions), std::string::npos) << whyNot;
        // The reason pointer is optional, and leaving it out must not change the result.
        EXPECT_EQ(X11Platform::open(nullptr, c.argument), nullptr) << "no reason asked for";
    }
}

TEST(X11Open, FailsWithAReasonOnAServerWithoutXtest) {
    std::string error;
    // A second server, reached by its explicit name because DISPLAY still names the shared one. It
    // has to stay alive until open has returned.
    auto server = Xvfb::start({"-extension", "XTEST"}, &error);
    ASSERT_TRUE(server) << error;
    std::string whyNot;
    EXPECT_EQ(X11Platform::open(&whyNot, server->display()), nullptr);
    EXPECT_NE(whyNot.find("XTEST"), std::string::npos) << whyNot;
}

TEST_F(X11Test, BeepRingsTheBellWithThatPitchAndDurationAndKeepsTheUsersSettings) {
    XKeyboardState before;
    XGetKeyboardControl(user_, &before);
    int opcode = 0;
    int eventBase = 0;
    int errorBase = 0;
    // XkbQueryExtension reads these as the version the client was built with and overwrites them
    // with the server's.
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    ASSERT_TRUE(XkbQueryExtension(user_, &opcode, &eventBase, &errorBase, &major, &minor));
    // The selection must be in force before the beep, since the server sends no notice for a bell
    // rung earlier; hence the XSync.
    XkbSelectEvents(user_, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    XSync(user_, False);

    platform_->beep(223, 10);

    std::optional<XkbBellNotifyEvent> bell;
    // Waits up to 100 rounds of 20 ms, about two seconds. XNextEvent would block on an empty
    // queue, so it runs only while XPending reports something.
    for (int i = 0; i < 100 && !bell; ++i) {
        while (XPending(user_) > 0) {
            XEvent ev;
            XNextEvent(user_, &ev);
            const auto* xkb = reinterpret_cast<const XkbAnyEvent*>(&ev);
            // All XKB events share one event code, so the kind has to be read from xkb_type before
            // the cast to the bell event.
            if (ev.type == eventBase && xkb->xkb_type == XkbBellNotify) {
                bell = *reinterpret_cast<const XkbBellNotifyEvent*>(&ev);
            }
        }
        if (!bell) {
            std::this_thread::sleep_for(20ms);
        }
    }
    ASSERT_TRUE(bell);
    EXPECT_EQ(bell->pitch, 223);
    EXPECT_EQ(bell->duration, 10);

    XKeyboardState after;
    XGetKeyboardControl(user_, &after);
    // Pitch, duration and volume belong to the server's keyboard settings, shared by every client,
    // so a beep that left its own values behind would show on this connection.
    EXPECT_EQ(after.bell_pitch, before.bell_pitch);
    EXPECT_EQ(after.bell_duration, before.bell_duration);
    EXPECT_EQ(after.bell_percent, before.bell_percent);
}

TEST_F(X11Test, ClockCountsMillisecondsAndSleepsAtLeastThatLong) {
    const std::int64_t start = platform_->nowMs();
    platform_->sleep(30);
    const std::int64_t slept = platform_->nowMs() - start;
    EXPECT_GE(slept, 30);
    // A clock counting microseconds would report at least 30,000 for the 30 ms sleep and fail
    // here.
    EXPECT_LT(slept, 30'000) << "milliseconds, not a finer unit";
    // Zero and negative times have to return; a hang would be the failure.
    platform_->sleep(0);
    platform_->sleep(-5);
}

}  // namespace
}  // namespace tapvane::x11test
