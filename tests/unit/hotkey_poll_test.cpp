#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "model/key_table.h"
#include "model/position_line.h"
#include "support/form1_fixture.h"

using namespace tapvane;
using tapvane::testing::Form1Test;

namespace {

constexpr int kF3 = 114, kF5 = 116, k7 = 55, kA = 65;

struct HotkeyPoll : Form1Test {
    void startWithLines(const std::vector<std::string>& lines) {
        writeList(lines);
        writeSettings("[Main]\r\nClickHintSound=0\r\n");
        start();
        fake.logCursorReads = false;
    }
    static std::string line(const char* x, const char* hotkey) {
        return fullLayout(x, "1", "单击.左键", hotkey, "");
    }
    std::vector<std::string> moves() const {
        std::vector<std::string> m;
        for (const std::string& l : fake.log()) {
            if (l.rfind("move ", 0) == 0) {
                m.push_back(l.substr(5));
            }
        }
        return m;
    }
};

}  // namespace

TEST_F(HotkeyPoll, ModifierCombinationsPickTheirOwnLines) {
    startWithLines({line("1", "Ctrl+A"), line("2", "A"), line("3", "Shift+A"),
                    line("4", "Ctrl+Shift+7"), line("5", "7"), line("6", "Ctrl+7")});
    struct Case {
        std::initializer_list<int> keys;
        std::vector<std::string> moves;
    };
    const Case cases[] = {
        {{vk::kCtrl, kA}, {"1,1"}},    {{kA}, {"2,1"}},
        {{vk::kShift, kA}, {"3,1"}},   {{vk::kCtrl, vk::kShift, k7}, {"4,1"}},
        {{18 /* Alt */, k7}, {"5,1"}}, {{vk::kCtrl}, {}},
    };
    for (const Case& c : cases) {
        fake.clearLog();
        press(c.keys);
        EXPECT_EQ(moves(), c.moves);
    }
}

TEST_F(HotkeyPoll, KeysDownTogetherFireInTableOrder) {
    startWithLines({line("5", "F5"), line("3", "F3")});
    fake.hold(kF5);
    fake.advance(20);
    fake.hold(kF3);
    tick();
    EXPECT_EQ(moves(), (std::vector<std::string>{"3,1", "5,1"}));
}

TEST_F(HotkeyPoll, HoldingAHotkeyRepeatsItsClick) {
    startWithLines({line("3", "F3")});
    fake.holdDuring(kF3, 0, fake.nowMs() + 1000);
    const std::int64_t end = fake.nowMs() + 1000;
    while (fake.nowMs() < end) {
        tick();
    }
    // Each click run takes its 50 ms typing wait, and the poll runs again right after.
    EXPECT_GE(moves().size(), 17u);
    EXPECT_LE(moves().size(), 20u);
}

TEST_F(HotkeyPoll, F12AppendsOpensTheDialogAndSaves) {
    startWithLines({});
    fake.setCursor({-1920, 35});
    form.Timer1();
    press({vk::kF12});
    ASSERT_EQ(form.list().size(), 1u);
    EXPECT_EQ(form.list().line(0), "-1920   35      默认  <热键未定义>");
    EXPECT_EQ(form.countText(), "1 个鼠标位置");
    EXPECT_TRUE(form.form8().isOpen());
    EXPECT_EQ(fake.transcript(), "sleep 200");
    EXPECT_EQ(storage::decodeAnsi(tmp.read("Tapvane.txt")),
              "-1920   35      默认  <热键未定义>\r\n");
}

// Where samples are only the last known place (Wayland), F12, the list's "append" and the
// return after a click read the cursor at that moment.
TEST_F(HotkeyPoll, WhereSamplesAreStaleTakingAPositionReadsTheCursor) {
    startWithLines({});
    fake.setCursor({7, 8});
    form.Timer1();
    fake.stalePosition = platform::Point{7, 8};
    fake.setCursor({300, -40});
    press({vk::kF12});
    ASSERT_EQ(form.list().size(), 1u);
    EXPECT_EQ(parseLine(form.list().line(0)).x, "300");
    EXPECT_EQ(form.positionText(), "300 -40");
    EXPECT_NE(fake.transcript().find("readpos"), std::string::npos);

}

TEST_F(HotkeyPoll, WhereSamplesAreStaleTheCursorReturnsToWhereItWasAtThePress) {
    writeList({line("9", "F3")});
    writeSettings("[Main]\r\nClickHintSound=0\r\nreturnAfterClick=1\r\n");
    start();
    fake.stalePosition = platform::Point{7, 8};
    fake.setCursor({55, 66});
    fake.clearLog();
    press({kF3});
    EXPECT_EQ(moves(), (std::vector<std::string>{"9,1", "55,66"}));
}

TEST_F(HotkeyPoll, ASecondCaptureLeavesTheOpenDialogOnTheFirstLine) {
    startWithLines({});
    fake.setCursor({1, 1});
    form.Timer1();
    press({vk::kF12});
    fake.setCursor({2, 2});
    form.Timer1();
    press({vk::kF12});
    ASSERT_EQ(form.list().size(), 2u);
    EXPECT_EQ(form.list().current(), 1);
    EXPECT_EQ(form.form8().positionCaption(), "点击(1,1)，使用热键");
    form.form8().setComboIndex(3);  // F3
    form.form8().confirm();
    EXPECT_EQ(form.list().line(0), "   1    1      默认  F3 ");
    EXPECT_EQ(form.list().line(1), "   2    2      默认  <热键未定义>");
}

TEST_F(HotkeyPoll, F11MovesTheCurrentLineAndKeepsItsSettings) {
    startWithLines({line("1", "F1"), fullLayout("2", "2", "双击.右键", "F2", "a`{Space`}b")});
    press({vk::kF11});  // no current line: nothing
    EXPECT_EQ(fake.transcript(), "");
    EXPECT_EQ(form.list().line(1), "   2    2   双击.右键  F2 a`{Space`}b");

    form.listSelectionChanged({1}, 1);
    fake.setCursor({640, 480});
    form.Timer1();
    press({vk::kF11});
    EXPECT_EQ(form.list().line(1), " 640  480   双击.右键  F2 a`{Space`}b");
    EXPECT_EQ(form.list().current(), 1);
    EXPECT_EQ(fake.transcript(), "sleep 200");
    EXPECT_NE(storage::decodeAnsi(tmp.read("Tapvane.txt")).find(" 640  480"), std::string::npos);
}

TEST_F(HotkeyPoll, HideAndShowKeys) {
    startWithLines({});
    press({vk::kEsc});
    EXPECT_FALSE(form.visible());
    EXPECT_TRUE(form.trayIconShown());
    EXPECT_EQ(view.trayTip, "Tapvanis");  // added with the tip it had since start-up

    press({vk::kShift, vk::kPageUp});
    EXPECT_TRUE(form.visible());
    EXPECT_FALSE(form.trayIconShown());

    form.hideToTrayClick();
    EXPECT_EQ(view.trayTip, "Tapvanix");  // the hotkeys changed the tip for later icons
    form.trayNotify(TrayGesture::DoubleClick);
    EXPECT_TRUE(form.visible());
    EXPECT_FALSE(form.trayIconShown());

    fake.clearLog();
    press({vk::kShift, vk::kEsc});  // hides, then shows in the same tick
    EXPECT_TRUE(form.visible());
    EXPECT_FALSE(form.trayIconShown());
    EXPECT_EQ(fake.transcript(), "sleep 200 | sleep 200");

    press({vk::kShift, vk::kPageDown});
    EXPECT_FALSE(form.visible());
}

// A desktop without a notification area: a hidden window would have no icon to come back
// from, so every hiding minimises it instead, and the first one the user asked for says why.
TEST_F(HotkeyPoll, WithoutATrayHidingMinimisesAndSaysWhyOnce) {
    view.trayHost = false;
    startWithLines({});
    const std::string told = std::string("info: ") + captions::kNoTray;

    press({vk::kShift, vk::kEsc});  // hides and shows in one tick: ends shown, nothing to tell
    EXPECT_TRUE(form.visible());
    EXPECT_FALSE(view.minimized);
    form.moveToTray();  // a scheme window that brings the main window back when it closes
    EXPECT_TRUE(view.minimized);
    form.backFromTray();
    EXPECT_FALSE(view.minimized);
    EXPECT_TRUE(scripted.shown.empty());

    press({vk::kEsc});
    EXPECT_FALSE(form.visible());
    EXPECT_TRUE(view.minimized);
    EXPECT_EQ(scripted.shown, std::vector<std::string>{told});
    press({vk::kShift, vk::kPageUp});
    EXPECT_TRUE(form.visible());
    EXPECT_FALSE(view.minimized);

    form.hideToTrayClick();
    EXPECT_TRUE(view.minimized);
    press({vk::kShift, vk::kEsc});
    EXPECT_FALSE(view.minimized);
    press({vk::kShift, vk::kPageDown});
    EXPECT_TRUE(view.minimized);
    EXPECT_EQ(scripted.shown.size(), 1u);  // once

    // Minimised, never hidden, and no icon anywhere.
    for (const std::string& call : view.calls) {
        EXPECT_EQ(call.find("hide"), std::string::npos) << call;
        EXPECT_EQ(call.find("tray add"), std::string::npos) << call;
    }
    EXPECT_FALSE(form.trayIconShown());
}

TEST_F(HotkeyPoll, ATrayThatGoesAwayLeavesTheHiddenWindowMinimised) {
    startWithLines({});
    press({vk::kEsc});
    ASSERT_TRUE(view.tray);
    ASSERT_FALSE(view.shown);

    view.trayHost = false;
    form.trayLost();
    EXPECT_FALSE(view.tray);
    EXPECT_FALSE(form.trayIconShown());
    EXPECT_TRUE(view.minimized);
    EXPECT_EQ(scripted.shown, std::vector<std::string>{std::string("info: ") + captions::kNoTray});

    press({vk::kShift, vk::kPageUp});
    EXPECT_TRUE(view.shown);
    EXPECT_FALSE(view.minimized);
    form.trayLost();  // nothing in the tray: nothing to do
    EXPECT_TRUE(view.shown);
    EXPECT_EQ(scripted.shown.size(), 1u);
}

TEST_F(HotkeyPoll, IdleTicksDoNothingAndPollingStopsWhenNoKeyIsDown) {
    startWithLines({line("1", "F1")});
    fake.clearLog();
    for (int i = 0; i < 10; ++i) {
        tick();
    }
    EXPECT_EQ(fake.transcript(), "");
    EXPECT_FALSE(form.pollWanted());
    fake.hold(kF3);
    EXPECT_TRUE(form.pollWanted());
}

TEST_F(HotkeyPoll, AnOpenMessageBoxHoldsThePoll) {
    startWithLines({line("3", "F3")});
    struct Reentrant : Prompts {
        Form1* form = nullptr;
        platform::FakePlatform* fake = nullptr;
        void information(const std::string&, const std::string&) override {}
        void warning(const std::string&, const std::string&) override {}
        void plain(const std::string&, const std::string&) override {}
        bool question(const std::string&, const std::string&) override {
            fake->hold(kF3);
            form->syskey_Timer();  // a timer event delivered while the box is open
            return false;
        }
    };
    Reentrant inner;
    GuardedPrompts guarded(inner);
    Form1 other(storage::ProgramFolder(tmp.root()), fake.platform(), guarded);
    inner.form = &other;
    inner.fake = &fake;
    other.Form_Load();
    fake.clearLog();
    other.close();
    EXPECT_TRUE(moves().empty());
}

TEST_F(HotkeyPoll, ATapBetweenTwoTicksFiresOnce) {
    startWithLines({line("1", "Ctrl+A"), line("2", "A"), line("3", "F3")});
    struct Case {
        std::vector<std::tuple<int, int, int>> taps;  // key, from, to (ms after the tick)
        std::vector<std::string> moves;
    };
    const Case cases[] = {
        {{{kF3, 1, 3}}, {"3,1"}},
        {{{kA, 1, 4}}, {"2,1"}},
        // Ctrl and A both down and up again before the next reading: still Ctrl+A.
        {{{vk::kCtrl, 1, 4}, {kA, 2, 3}}, {"1,1"}},
        {{{kF3, 1, 2}, {kA, 3, 4}}, {"2,1", "3,1"}},  // in table order
    };
    for (const Case& c : cases) {
        fake.clearLog();
        tick();
        const std::int64_t t = fake.nowMs();
        for (const auto& [key, from, to] : c.taps) {
            fake.holdDuring(key, t + from, t + to);
        }
        fake.advance(5);
        EXPECT_TRUE(form.pollWanted());  // the poll stays awake for the tap
        for (int i = 0; i < 5; ++i) {
            tick();
        }
        EXPECT_EQ(moves(), c.moves);
        EXPECT_FALSE(form.pollWanted());
    }
}

TEST_F(HotkeyPoll, TapsWhileTheTickIsBusyFireOnceAfterwards) {
    // A comes before F3 in the table, F5 after it: a tap of either during F3's click run is
    // over before the scan reaches it again, or before the scan comes to it.
    startWithLines({line("1", "F1"), line("3", "F3"), line("2", "A"), line("4", "Ctrl+F1"),
                    line("5", "F5")});
    struct Case {
        const char* what;
        int key;
        std::vector<std::string> moves;
    };
    const Case cases[] = {
        {"a key the scan has passed", kA, {"3,1", "2,1"}},
        {"a key the scan comes to", kF5, {"3,1", "5,1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.clearLog();
        const std::int64_t t = fake.nowMs();
        fake.holdDuring(kF3, t, t + 1);               // one click run of 50 ms
        fake.holdDuring(c.key, t + 10, t + 20);       // inside it
        for (int i = 0; i < 20; ++i) {
            tick();
        }
        EXPECT_EQ(moves(), c.moves);
    }

    // Pressed during the 200 ms wait after a capture, with Ctrl.
    fake.clearLog();
    const std::int64_t t = fake.nowMs();
    fake.holdDuring(vk::kF12, t, t + 1);
    fake.holdDuring(vk::kCtrl, t + 50, t + 70);
    fake.holdDuring(112, t + 55, t + 60);
    for (int i = 0; i < 20; ++i) {
        tick();
    }
    EXPECT_EQ(moves(), (std::vector<std::string>{"4,1"}));
    EXPECT_EQ(form.list().size(), 6u);  // one capture
}

TEST_F(HotkeyPoll, AHeldKeyStopsRepeatingWhenReleased) {
    startWithLines({line("3", "F3"), line("5", "F5")});
    const std::int64_t t = fake.nowMs();
    fake.holdDuring(kF3, t, t + 300);
    // F5 is pressed while F3 repeats and held across several click runs.
    fake.holdDuring(kF5, t + 120, t + 330);
    while (fake.nowMs() < t + 400) {
        tick();
    }
    const auto m = moves();
    const auto count = [&](const char* at) { return std::count(m.begin(), m.end(), at); };
    // A click run lasts at least 50 ms: a key clicks at most once per run while it is held.
    EXPECT_GE(count("3,1"), 3);
    EXPECT_LE(count("3,1"), 6);
    EXPECT_GE(count("5,1"), 2);
    EXPECT_LE(count("5,1"), 5);
    // and not at all once both are up.
    fake.clearLog();
    for (int i = 0; i < 10; ++i) {
        tick();
    }
    EXPECT_TRUE(moves().empty());
}

// Quick hands: the modifier is down at one reading; by the next, the key has been pressed and
// released and the modifier released too. The chord is the one pressed, never another line's.
TEST_F(HotkeyPoll, AChordReadLateIsNamedAsItWasPressed) {
    constexpr int kF4 = 115;
    startWithLines({line("1", "F4"), line("2", "Ctrl+F4"), line("3", "Shift+F4"),
                    line("4", "Ctrl+Shift+F4"), line("5", "Shift+PageDown"),
                    line("6", "PageDown")});
    struct Case {
        const char* what;
        std::vector<int> modifiers;
        int key;
        std::vector<std::string> moves;
        bool shownAfter;
    };
    const Case cases[] = {
        {"Ctrl+F4", {vk::kCtrl}, kF4, {"2,1"}, true},
        {"Shift+F4", {vk::kShift}, kF4, {"3,1"}, true},
        {"Ctrl+Shift+F4", {vk::kCtrl, vk::kShift}, kF4, {"4,1"}, true},
        {"Shift+PageDown clicks its line and hides", {vk::kShift}, vk::kPageDown, {"5,1"}, false},
        {"Shift+Esc hides and shows again", {vk::kShift}, vk::kEsc, {}, true},
        {"F4 after Ctrl was let go", {}, kF4, {"1,1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form.showWindow();
        form.deleteTrayIcon();
        fake.clearLog();
        for (const int m : c.modifiers) {
            fake.hold(m);
        }
        tick();  // the modifiers alone: nothing
        EXPECT_TRUE(moves().empty());
        const std::int64_t t = fake.nowMs();
        fake.holdDuring(c.key, t + 1, t + 3);
        fake.advance(4);
        for (const int m : c.modifiers) {
            fake.release(m);
        }
        fake.advance(1);
        tick();
        for (int i = 0; i < 10; ++i) {
            tick();
        }
        EXPECT_EQ(moves(), c.moves);
        EXPECT_EQ(form.visible(), c.shownAfter);
    }

    // The other way round: F4 pressed alone, Ctrl only afterwards, all in one reading.
    fake.clearLog();
    const std::int64_t t = fake.nowMs();
    fake.holdDuring(kF4, t + 1, t + 3);
    fake.holdDuring(vk::kCtrl, t + 2, t + 4);
    fake.advance(5);
    tick();
    EXPECT_EQ(moves(), (std::vector<std::string>{"1,1"}));
}
