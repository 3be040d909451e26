// The program on a desktop without a notification area (a bare window manager): hiding the
// window must not leave the user without a way back.

#include "program_fixture.h"

namespace tapvane::x11test {
namespace {

class ProgramWithoutTray : public Program {
  protected:
    static void SetUpTestSuite() { setUpDesktop(false); }

    bool minimised(Window w) { return wmState(w) == IconicState; }
    bool shown(Window w) { return viewable(w) && wmState(w) == NormalState; }
};

TEST_F(ProgramWithoutTray, EscMinimisesTheWindowAndSaysWhyOnce) {
    TargetWindow t(target());
    const Window main = launch();
    ASSERT_TRUE(eventually([&] { return shown(main); }, 20s));

    focus(t.id());
    press({XK_Escape});
    EXPECT_TRUE(eventually([&] { return minimised(main); }, 20s));
    const Window box = waitForBox();
    ASSERT_NE(box, 0u) << "nothing said why the window went to the task bar";
    EXPECT_TRUE(minimised(main));  // in the task bar, not withdrawn
    press({XK_Return});
    ASSERT_TRUE(waitGone(box));

    press({XK_Shift_L, XK_Prior});
    ASSERT_TRUE(eventually([&] { return shown(main); }, 20s));
    focus(t.id());
    press({XK_Escape});
    EXPECT_TRUE(eventually([&] { return minimised(main); }, 20s));
    // Said once: a second box would hold the show keys back until it was answered.
    press({XK_Shift_L, XK_Prior});
    EXPECT_TRUE(eventually([&] { return shown(main); }, 20s));
    EXPECT_EQ(shownWindow("_NET_WM_WINDOW_TYPE_DIALOG"), 0u);
}

// The tray host ends while the window is hidden behind its icon: the window comes to the task
// bar, minimised.
TEST_F(ProgramWithoutTray, ATrayHostThatEndsLeavesTheHiddenWindowMinimised) {
    std::unique_ptr<Child> trayHost = startTrayHost();
    TargetWindow t(target());
    const Window main = launch();
    ASSERT_TRUE(eventually([&] { return shown(main); }, 20s));
    focus(t.id());
    press({XK_Escape});
    ASSERT_TRUE(eventually([&] { return !viewable(main) && trayIcon() != 0; }, 20s));
    EXPECT_FALSE(minimised(main));

    trayHost.reset();
    EXPECT_TRUE(eventually([&] { return minimised(main); }, 20s));
    const Window box = waitForBox();
    ASSERT_NE(box, 0u);
    press({XK_Return});
    ASSERT_TRUE(waitGone(box));
    press({XK_Shift_L, XK_Prior});
    EXPECT_TRUE(eventually([&] { return shown(main); }, 20s));
}

}  // namespace
}  // namespace tapvane::x11test
