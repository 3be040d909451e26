// The program's tray icon on sway where a StatusNotifier host runs (a panel's tray): the host is
// the tests' own (sni_host) on a session bus of these tests alone, and does to the icon what a
// tray does on a click. The main window's presence is read from sway's tree.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "keyclick/form1_captions.h"
#include "program_in_session.h"
#include "storage/codepage.h"
#include "support/session_bus.h"
#include "sway_tree.h"

namespace tapvane::wltest {
namespace {

using testsupport::LineProcess;
using testsupport::SessionBus;

// The test tray on the session bus.
class TrayHost : public LineProcess {
  public:
    TrayHost() : LineProcess({TAPVANE_SNI_HOST}) {}
};

std::string describe(const std::vector<TreeWindow>& windows) {
    std::string text = std::to_string(windows.size()) + " windows:";
    for (const TreeWindow& w : windows) {
        text += " [" + w.title + (w.focused ? ", focused" : "") +
                (w.inScratchpad ? ", in the scratchpad" : "") + "]";
    }
    return text + "\n";
}

const std::string kList = storage::encodeAnsi("  100   200   单击.左键  F3  ab\r\n");

class TrayOnSway : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { bus_ = new SessionBus(TAPVANE_DBUS_DAEMON); }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(bus_->running()) << "dbus-daemon gave no address";
        ASSERT_TRUE(host_.waitForLine("ready")) << "the tray host did not start";
        program_.write("Tapvane.txt", kList);
        program_.write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
        program_.start();
        ASSERT_TRUE(program_.waitForBindings());
        ASSERT_TRUE(eventually([this] { return windowsOf(program_.pid()).size() == 1; }));
    }

    // Esc in the program's own window, the other program's window having had the focus: the
    // window leaves the screen and the icon comes. The host's line for the icon, or "".
    std::string hideWithEsc() {
        const std::size_t from = host_.lineCount();
        focus(target_, kMainApp);
        if (!swaymsg("[pid=" + std::to_string(program_.pid()) + "] focus") || !pressKey("Escape")) {
            ADD_FAILURE() << "could not focus the program's window and press Esc";
            return {};
        }
        const auto icon = host_.waitForLine("registered ", from);
        EXPECT_TRUE(icon) << "no icon reached the tray";
        EXPECT_TRUE(eventually([this] { return windowsOf(program_.pid()).empty(); }))
            << "the window is still in sway's tree";
        return icon.value_or("");
    }

    static SessionBus* bus_;
    Recorder target_{kMainApp};
    TrayHost host_;
    Program program_;
};

SessionBus* TrayOnSway::bus_ = nullptr;

// A left click on the icon (the tray calls Activate) brings the hidden window back, as a double
// click does in an X11 or Windows tray; the icon goes with it.
TEST_F(TrayOnSway, EscHidesTheWindowBehindTheIconAndAClickBringsItBack) {
    const std::string icon = hideWithEsc();
    ASSERT_FALSE(icon.empty());
    const std::size_t from = host_.lineCount();
    ASSERT_TRUE(host_.send("get ToolTip"));
    const auto tip = host_.waitForLine("ToolTip ", from);
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->rfind("ToolTip Tapvani", 0), 0u) << *tip;

    ASSERT_TRUE(host_.send("activate 10 10"));
    EXPECT_TRUE(eventually([this] { return windowsOf(program_.pid()).size() == 1; }))
        << "the window did not come back; the tray printed:\n"
        << host_.text() << "the program printed:\n"
        << program_.read("stderr.txt");
    EXPECT_TRUE(host_.waitForLine("un" + icon)) << "the icon stayed in the tray";

    // And again: the icon comes back with the next Esc.
    ASSERT_FALSE(hideWithEsc().empty());
}

// The tray's right click (ContextMenu: swaybar's tray has no menus of its own) opens the icon's
// menu, and its first entry "显示" brings the window back. Not run yet: with the main window
// hidden the menu opens as a window of its own and, in about two runs of five, closes again at
// once: its window gets a focus-out right after it is shown, and Qt closes a popup that loses
// the focus.
TEST_F(TrayOnSway, DISABLED_TheIconsMenuBringsTheWindowBack) {
    const std::string icon = hideWithEsc();
    ASSERT_FALSE(icon.empty());
    ASSERT_TRUE(host_.send("menu 10 10"));
    // Without a shown window to hang from, the menu is a window of its own, given the focus.
    ASSERT_TRUE(eventually([this] {
        const std::vector<TreeWindow> views = windowsOf(program_.pid());
        return views.size() == 1 && views[0].focused;
    })) << "no menu came up; the tray printed:\n"
        << host_.text() << describe(windowsOf(program_.pid()));
    ASSERT_TRUE(pressKey("Down"));
    ASSERT_TRUE(pressKey("Return"));
    EXPECT_TRUE(host_.waitForLine("un" + icon)) << "the icon stayed in the tray";
    EXPECT_TRUE(eventually([this] {
        const std::vector<TreeWindow> views = windowsOf(program_.pid());
        return views.size() == 1 && views[0].title.rfind(captions::kAppTitle, 0) == 0;
    })) << "the main window did not come back";
}

// The tray goes away (the panel ends) while the window hides behind the icon: within the tray
// watch's second the program puts the window back in reach and says once why.
TEST_F(TrayOnSway, WhenTheTrayEndsTheHiddenWindowComesBackInReach) {
    ASSERT_FALSE(hideWithEsc().empty());
    host_.stop();
    // The main window set aside in sway's scratchpad, and the box saying so.
    EXPECT_TRUE(eventually([&] {
        const std::vector<TreeWindow> windows = windowsOf(program_.pid());
        return windows.size() == 2 && windows.front().inScratchpad &&
               !windows.back().inScratchpad;
    })) << describe(windowsOf(program_.pid()));
}

}  // namespace
}  // namespace tapvane::wltest
