// The hotkeys and the pointer of the program on a real headless KDE Plasma session: what KWin
// gives the GlobalShortcuts portal for a held key, and the program's answers to a held hotkey,
// a hotkey KWin keeps for itself and a position taken where the pointer is. Keys are pressed and
// the pointer moved through a RemoteDesktop session of the test's own.

#include <gtest/gtest.h>

#include <iostream>
#include <regex>

#include "kde_client.h"
#include "kde_environment.h"
#include "platform/portal/kwin_cursor.h"

namespace tapvane::portaltest {
namespace {

using namespace kdeclient;
using namespace std::chrono_literals;
using wltest::Recorder;

// Lines of the list in code page 936: "单击.左键" is a single left click.
std::string line(int x, int y, const std::string& hotkey, const std::string& text = "") {
    return "  " + std::to_string(x) + "   " + std::to_string(y) +
           "   \xb5\xa5\xbb\xf7.\xd7\xf3\xbc\xfc  " + hotkey + "  " + text + "\r\n";
}

// Polls `done` until it holds; false after kPatience.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// What KWin does with a hotkey held down, which the program's held keys rest on: Activated
// again at every auto-repeat, and one Deactivated, at the release, even when another key went
// down meanwhile (which ends the repeats).
class KdeHotkeys : public KdeTest {};

TEST_F(KdeHotkeys, HeldShortcutRepeatsActivatedAndIsDeactivatedOnlyAtItsRelease) {
    PortalBus bus;
    ASSERT_TRUE(bus.connected());
    std::string error;
    auto shortcuts = createShortcuts(bus, "tapvane_held", {{"held", "Held", "F6"}}, &error);
    ASSERT_TRUE(shortcuts) << error;
    auto rd = startRemoteDesktop(bus, "tapvane_rd_held", &error);
    ASSERT_TRUE(rd) << error;
    const auto activations = [&] {
        const auto& s = bus.shortcutSignals();
        return std::count_if(s.begin(), s.end(),
                             [](const ShortcutSignal& x) { return x.member == "Activated"; });
    };
    EXPECT_EQ(key(bus, *rd, "NotifyKeyboardKeycode", KEY_F6, true), "");
    EXPECT_TRUE(bus.waitUntil([&] { return activations() >= 3; })) << "no repeats";
    EXPECT_EQ(key(bus, *rd, "NotifyKeyboardKeycode", KEY_A, true), "");
    EXPECT_EQ(key(bus, *rd, "NotifyKeyboardKeycode", KEY_A, false), "");
    const std::size_t beforeRelease = bus.shortcutSignals().size();
    EXPECT_FALSE(bus.hasSignal("Deactivated", "held")) << "Deactivated while F6 is down";
    EXPECT_EQ(key(bus, *rd, "NotifyKeyboardKeycode", KEY_F6, false), "");
    EXPECT_TRUE(bus.waitUntil([&] { return bus.hasSignal("Deactivated", "held", beforeRelease); }))
        << "no Deactivated at the release";
    bus.closeSession(rd->session);
    bus.closeSession(shortcuts->session);
}

// KWin tells where the pointer is: a reading gives where the test's RemoteDesktop session put
// it, and the following reports each place it is moved to, with a call of its function.
TEST_F(KdeHotkeys, KWinReadsAndFollowsThePointer) {
    PortalBus bus;
    ASSERT_TRUE(bus.connected());
    std::string error;
    auto rd = startRemoteDesktop(bus, "tapvane_rd_cursor", &error);
    ASSERT_TRUE(rd) << error;
    auto cursor = platform::portal::KWinCursor::open();
    ASSERT_TRUE(cursor) << "KWin's scripting interface is not there";
    EXPECT_EQ(pointerTo(bus, *rd, 321, 123), "");
    EXPECT_EQ(cursor->read(), (platform::Point{321, 123}));

    ASSERT_TRUE(cursor->follow()) << session().logs();
    int moves = 0;
    cursor->onMoved([&] { ++moves; });
    for (const auto& [x, y] : {std::pair{700, 500}, std::pair{10, 710}}) {
        const int before = moves;
        EXPECT_EQ(pointerTo(bus, *rd, x, y), "");
        EXPECT_TRUE(eventually([&] {
            cursor->processEvents();
            return cursor->latest() == platform::Point{x, y};
        })) << "followed to " << x << "," << y;
        EXPECT_GT(moves, before);
    }
    bus.closeSession(rd->session);
}

// The program inside the session with a recorder's window beside it, and the test's own
// RemoteDesktop session for the user's keys and pointer.
class KdeProgram : public KdeTest {
  protected:
    void SetUp() override {
        KdeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (programFolder().empty()) {
            GTEST_SKIP() << "the program is not built";
        }
        recorder_ = std::make_unique<Recorder>("tapvane-kde-target", recorderProgram());
        ASSERT_TRUE(recorder_->waitForLine("size " + std::to_string(kOutputWidth) + " " +
                                           std::to_string(kOutputHeight)));
        program_ = std::make_unique<ProgramInKde>(programFolder());
        ASSERT_TRUE(bus_.connected());
        std::string error;
        rd_ = startRemoteDesktop(bus_, "tapvane_rd_program", &error);
        ASSERT_TRUE(rd_) << error;
    }
    void TearDown() override {
        if (rd_) {
            bus_.closeSession(rd_->session);
        }
    }

    void start(const std::string& list) {
        program_->write("Tapvane.txt", list);
        program_->write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
        ASSERT_TRUE(program_->start(session()));
    }

    int clicks(int x, int y) {
        const std::vector<std::string> lines = recorder_->lines();
        return static_cast<int>(
            std::count(lines.begin(), lines.end(),
                       "press " + std::to_string(x) + " " + std::to_string(y) + " L -"));
    }

    // The user's click on the recorder gives it the keyboard.
    void focusTarget() {
        EXPECT_EQ(pointerTo(bus_, *rd_, 1270, 710), "");
        EXPECT_EQ(button(bus_, *rd_, BTN_LEFT, true), "");
        EXPECT_EQ(button(bus_, *rd_, BTN_LEFT, false), "");
    }

    // Presses `keyCode` until it clicks at (x, y): until the program has its hotkeys, a press
    // reaches the focused window instead. `before` runs ahead of each try.
    void untilItClicks(int keyCode, int x, int y, const std::function<void()>& before = {}) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (clicks(x, y) == 0 && std::chrono::steady_clock::now() < deadline) {
            if (before) {
                before();
            }
            focusTarget();
            chord(bus_, *rd_, {keyCode});
            const auto waited = std::chrono::steady_clock::now() + 500ms;
            while (clicks(x, y) == 0 && std::chrono::steady_clock::now() < waited) {
                std::this_thread::sleep_for(20ms);
            }
        }
        ASSERT_GT(clicks(x, y), 0)
            << "no press clicked at " << x << "," << y << "\n"
            << ::testing::PrintToString(recorder_->lines()) << program_->errors();
    }

    // Presses `keyCode` once more and waits for one more click at (x, y).
    void onceMore(int keyCode, int x, int y) {
        const int before = clicks(x, y);
        chord(bus_, *rd_, {keyCode});
        ASSERT_TRUE(eventually([&] { return clicks(x, y) > before; }))
            << "the press gave no click at " << x << "," << y << "\n"
            << program_->errors();
    }

    PortalBus bus_;
    std::optional<RemoteDesktop> rd_;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<ProgramInKde> program_;
};

// A hotkey held down clicks its line again and again, as on X11, and the release stops it: after
// it, another hotkey's two clicks come with no click of the held one between them.
TEST_F(KdeProgram, AHeldHotkeyRepeatsItsLineUntilReleased) {
    start(line(1000, 600, "F3") + line(300, 600, "F4"));
    untilItClicks(KEY_F3, 1000, 600);
    const int before = clicks(1000, 600);
    EXPECT_EQ(key(bus_, *rd_, "NotifyKeyboardKeycode", KEY_F3, true), "");
    EXPECT_TRUE(eventually([&] { return clicks(1000, 600) >= before + 5; }))
        << "F3 held gave " << clicks(1000, 600) - before << " clicks\n"
        << program_->errors();
    EXPECT_EQ(key(bus_, *rd_, "NotifyKeyboardKeycode", KEY_F3, false), "");
    onceMore(KEY_F4, 300, 600);
    const int held = clicks(1000, 600) - before;
    onceMore(KEY_F4, 300, 600);
    EXPECT_EQ(clicks(1000, 600) - before, held) << "F3 went on clicking after its release";
    std::cout << "[ figure ] F3 held gave " << held << " clicks\n";
}

// A hotkey KWin keeps for itself (Ctrl+F4 switches to desktop 4) is not given, though the
// portal names it: the user is told which, in a box that stops the hotkeys until it is closed;
// the other hotkeys work, and the line stays in the list.
TEST_F(KdeProgram, AHotkeyTheDesktopKeepsIsToldAndItsLineKept) {
    const std::string taken = line(200, 600, "Ctrl+F4", "cd");
    start(line(1000, 600, "F3") + taken);
    ASSERT_TRUE(eventually([&] {
        return program_->errors().find("以下热键没有注册成功，按下时不会点击：Ctrl+F4。") !=
               std::string::npos;
    })) << program_->errors();
    // The box has the keyboard: Enter closes it.
    untilItClicks(KEY_F3, 1000, 600, [&] { chord(bus_, *rd_, {KEY_ENTER}); });
    chord(bus_, *rd_, {KEY_LEFTCTRL, KEY_F4});
    onceMore(KEY_F3, 1000, 600);
    EXPECT_EQ(clicks(200, 600), 0) << "Ctrl+F4 clicked";
    program_->stop();
    EXPECT_TRUE(
        std::regex_search(program_->read("Tapvane.txt"), std::regex(" 200 +600 .* Ctrl\\+F4 +cd")))
        << program_->read("Tapvane.txt");
}

// F12 takes the position where the pointer is, read from KWin, not the last one the program set.
TEST_F(KdeProgram, F12TakesThePositionWhereThePointerIs) {
    start(line(1000, 600, "F3"));
    untilItClicks(KEY_F3, 1000, 600);
    for (const auto& [x, y] : {std::pair{400, 300}, std::pair{900, 150}}) {
        EXPECT_EQ(pointerTo(bus_, *rd_, x, y), "");
        chord(bus_, *rd_, {KEY_F12});
        const std::regex taken("(^|\n) *" + std::to_string(x) + " +" + std::to_string(y) + " ");
        EXPECT_TRUE(eventually([&] {
            return std::regex_search(program_->read("Tapvane.txt"), taken);
        })) << "no line at "
            << x << "," << y << " in\n"
            << program_->read("Tapvane.txt") << program_->errors();
    }
}

}  // namespace
}  // namespace tapvane::portaltest
