// What a user of the program sees it do, end to end.

#include "program_fixture.h"

#include <X11/extensions/XTest.h>

#include "model/position_line.h"

namespace tapvane::x11test {
namespace {

TEST_F(Program, ABoundHotkeyClicksAtItsPositionWithItsButtonAndCount) {
    TargetWindow t(target());
    writeList({"800 600 单击.右键 F3", "850 650 双击.左键 F5", "900 700 单击.左键 Ctrl+A",
               "950 750 单击.左键 A", "810 610 单击.左键 Shift+F3"});
    tmp.write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
    launch();
    // Each combination goes down and up in one batch, so the keys are never down when the
    // program reads them: it must still answer each press once, however busy the machine is,
    // and no press lasts long enough to repeat.
    auto press = [this](std::initializer_list<KeySym> keys) {
        for (KeySym k : keys) {
            XTestFakeKeyEvent(user_, keycode(k), True, CurrentTime);
        }
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
            XTestFakeKeyEvent(user_, keycode(*it), False, CurrentTime);
        }
        XSync(user_, False);
    };

    press({XK_F3});
    ASSERT_TRUE(t.waitForCount(ButtonPress, 1));
    press({XK_F5});
    ASSERT_TRUE(t.waitForCount(ButtonPress, 3)) << [&] {
        std::string d;
        for (const Seen& s : t.seen()) {
            d += std::to_string(s.type) + ":" + std::to_string(s.button) + "@" +
                 std::to_string(s.xRoot) + "," + std::to_string(s.yRoot) + " ";
        }
        return d;
    }();
    press({XK_Control_L, XK_a});
    ASSERT_TRUE(t.waitForCount(ButtonPress, 4));
    press({XK_a});
    ASSERT_TRUE(t.waitForCount(ButtonPress, 5));
    press({XK_Shift_R, XK_F3});
    ASSERT_TRUE(t.waitForCount(ButtonPress, 6));
    std::this_thread::sleep_for(300ms);

    const std::vector<Seen> p = presses(t);
    ASSERT_EQ(p.size(), 6u);
    const std::tuple<int, int, unsigned> expected[] = {{800, 600, 3}, {850, 650, 1}, {850, 650, 1},
                                                       {900, 700, 1}, {950, 750, 1}, {810, 610, 1}};
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i].xRoot, std::get<0>(expected[i])) << i;
        EXPECT_EQ(p[i].yRoot, std::get<1>(expected[i])) << i;
        EXPECT_EQ(p[i].button, std::get<2>(expected[i])) << i;
    }
}

// Quick hands: the modifier goes down on its own, then the key is tapped and the modifier let go
// all at once, so the program may read the key only after the modifier is up again. Each chord
// clicks its own line, never the line of the bare key.
TEST_F(Program, AQuickChordClicksTheLineOfTheChordAsPressed) {
    TargetWindow t(target());
    writeList({"800 600 单击.左键 F4", "850 650 单击.左键 Ctrl+F4", "900 700 单击.左键 Shift+F4",
               "950 750 单击.左键 Ctrl+Shift+F4"});
    tmp.write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
    const Window main = launch();
    ASSERT_TRUE(eventually([&] { return viewable(main); }));
    focus(t.id());
    struct Case {
        std::vector<KeySym> modifiers;
        int x;
    };
    const Case cases[] = {{{XK_Control_L}, 850},
                          {{XK_Shift_L}, 900},
                          {{XK_Control_R, XK_Shift_R}, 950},
                          {{}, 800}};
    std::vector<int> expected;
    for (int round = 0; round < 5; ++round) {
        for (const Case& c : cases) {
            for (KeySym m : c.modifiers) {
                XTestFakeKeyEvent(user_, keycode(m), True, CurrentTime);
            }
            XSync(user_, False);
            // The hand, not a wait for the program: the modifier leads the key a little.
            std::this_thread::sleep_for(30ms);
            XTestFakeKeyEvent(user_, keycode(XK_F4), True, CurrentTime);
            XTestFakeKeyEvent(user_, keycode(XK_F4), False, CurrentTime);
            for (KeySym m : c.modifiers) {
                XTestFakeKeyEvent(user_, keycode(m), False, CurrentTime);
            }
            XSync(user_, False);
            expected.push_back(c.x);
            ASSERT_TRUE(t.waitForCount(ButtonPress, expected.size(), 10s));
        }
    }
    std::this_thread::sleep_for(300ms);  // room for a click that should not come
    std::vector<int> clicked;
    for (const Seen& s : presses(t)) {
        clicked.push_back(s.xRoot);
    }
    EXPECT_EQ(clicked, expected);

    // A quick Shift+Esc ends with the window shown; a quick Shift+PageDown hides it.
    for (const auto& [key, shown] : {std::pair{XK_Escape, true}, std::pair{XK_Next, false}}) {
        XTestFakeKeyEvent(user_, keycode(XK_Shift_L), True, CurrentTime);
        XSync(user_, False);
        std::this_thread::sleep_for(30ms);
        XTestFakeKeyEvent(user_, keycode(key), True, CurrentTime);
        XTestFakeKeyEvent(user_, keycode(key), False, CurrentTime);
        XTestFakeKeyEvent(user_, keycode(XK_Shift_L), False, CurrentTime);
        XSync(user_, False);
        if (shown) {
            // Hidden and shown again within one tick. A plain F4 clicks only after that tick,
            // and then the window is shown.
            press({XK_F4});
            expected.push_back(800);
            ASSERT_TRUE(t.waitForCount(ButtonPress, expected.size(), 10s));
            EXPECT_TRUE(eventually([&] { return viewable(main); }));
        } else {
            EXPECT_TRUE(eventually([&] { return !viewable(main); }));
        }
    }
}

// The user's hand stays on the hotkey's modifier while the program clicks and types, on a key
// of the server's own keyboard as a real keyboard's would be: the click and the text reach the
// focused program exactly as written, the modifiers the text asks for still work, and the
// user's key is neither lost while held nor left stuck afterwards.
TEST_F(Program, AHeldModifierLeaksIntoNeitherTheClickNorTheText) {
    TargetWindow t(target());
    writeList({"800 600 单击.左键 Ctrl+F3 ab`{Space`}c`{Enter`}x^a",
               "850 650 单击.左键 Shift+F9 ab", "900 700 单击.左键 F7"});
    tmp.write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
    const Window main = launch();
    ASSERT_TRUE(eventually([&] { return viewable(main); }));
    focus(t.id());
    const unsigned kMods = ControlMask | ShiftMask;

    struct Case {
        KeySym modifier;
        KeySym key;
        std::vector<KeySym> typed;  // one run's keys, the last one with Ctrl when `ctrlLast`
        bool ctrlLast;
        int x;
    };
    const Case cases[] = {
        {XK_Control_L, XK_F3, {XK_a, XK_b, XK_space, XK_c, XK_Return, XK_x, XK_a}, true, 800},
        {XK_Shift_L, XK_F9, {XK_a, XK_b}, false, 850},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(XKeysymToString(c.key));
        const std::size_t before = t.seen().size();
        keyboardKey(c.modifier, true);
        keyboardKey(c.key, true);
        // Held as a slow hand holds it: the line runs once or more meanwhile.
        ASSERT_TRUE(t.waitFor([&](const std::vector<Seen>& seen) {
            return std::count_if(seen.begin() + static_cast<long>(before), seen.end(),
                                 [](const Seen& s) { return s.type == ButtonPress; }) >= 1;
        }));
        std::this_thread::sleep_for(150ms);
        keyboardKey(c.key, false);
        keyboardKey(c.modifier, false);
        ASSERT_TRUE(eventually([&] { return !anyKeyDown(); })) << "a key is left stuck";
        // F7 clicks at 900,700 only after the last run is over, and so after all it typed.
        keyboardKey(XK_F7, true);
        keyboardKey(XK_F7, false);
        std::size_t end = 0;
        ASSERT_TRUE(t.waitFor([&](const std::vector<Seen>& seen) {
            for (std::size_t i = before; i < seen.size(); ++i) {
                if (seen[i].type == ButtonPress && seen[i].xRoot == 900) {
                    end = i;
                    return true;
                }
            }
            return false;
        }, 10s)) << [&] {
            std::string d;
            for (const Seen& s : t.seen()) {
                d += std::to_string(s.type) + ":" + std::to_string(s.keysym) + "/" +
                     std::to_string(s.state) + "@" + std::to_string(s.xRoot) + " ";
            }
            return d;
        }();

        std::vector<Seen> typed;
        int clicks = 0;
        const std::vector<Seen> seen = t.seen();
        for (std::size_t i = before; i < end; ++i) {
            const Seen& s = seen[i];
            if (s.type == ButtonPress) {
                ++clicks;
                EXPECT_EQ(s.state & kMods, 0u) << "the click came with a modifier";
                EXPECT_EQ(s.xRoot, c.x);
            } else if (s.type == KeyPress && s.keysym != c.key && s.keysym != c.modifier &&
                       s.keysym != XK_Control_L && s.keysym != XK_F7) {
                typed.push_back(s);
            }
        }
        ASSERT_GE(clicks, 1);
        ASSERT_EQ(typed.size(), c.typed.size() * static_cast<std::size_t>(clicks));
        for (std::size_t i = 0; i < typed.size(); ++i) {
            const std::size_t k = i % c.typed.size();
            const bool withCtrl = c.ctrlLast && k + 1 == c.typed.size();
            EXPECT_EQ(typed[i].keysym, c.typed[k]) << i;
            EXPECT_EQ(typed[i].state & kMods, withCtrl ? unsigned{ControlMask} : 0u) << i;
        }
        // The program's own keyboard holds nothing either once the user has let go.
        EXPECT_TRUE(eventually([&] { return xtestKeysDown().empty(); }));
    }
}

TEST_F(Program, TypedTextArrivesAndTheCursorReturns) {
    const std::vector<KeySym> mappingBefore = keyboardMapping();
    TargetWindow t(target());
    writeList({"800 600 单击.左键 F6 ab~{TAB}中文"});
    tmp.write("Tapvane.ini", "[Main]\r\nreturnAfterClick=1\r\nClickHintSound=0\r\n");
    const Window main = launch();
    // The window manager focuses the new main window once it maps it; the keys are for the
    // target, so it takes the focus after that.
    ASSERT_TRUE(eventually([&] { return viewable(main); }));
    focus(t.id());
    warp(20, 900);
    press({XK_F6});
    ASSERT_TRUE(t.waitFor([](const std::vector<Seen>& seen) {
        return std::count_if(seen.begin(), seen.end(),
                             [](const Seen& s) { return s.type == KeyPress; }) >= 7;
    }));
    std::vector<KeySym> typed;
    for (const Seen& s : t.seenOfType(KeyPress)) {
        typed.push_back(s.keysym);
    }
    // The focused target also sees the hotkey the user pressed, then what the program typed.
    EXPECT_EQ(typed,
              (std::vector<KeySym>{XK_F6, XK_a, XK_b, XK_Return, XK_Tab, 0x1004e2d, 0x1006587}));
    EXPECT_TRUE(eventually([&] { return pointer() == std::pair{20, 900}; }));

    // The keycodes lent to 中 and 文 go back once the keyboard is quiet, and at the latest when
    // the program ends.
    EXPECT_TRUE(eventually([&] { return keyboardMapping() == mappingBefore; }, 20s));
    press({XK_F6});
    ASSERT_TRUE(t.waitForCount(KeyPress, 14));
    kill(program_->pid(), SIGTERM);
    ASSERT_TRUE(program_->exited(20s));
    EXPECT_EQ(keyboardMapping(), mappingBefore);
}

TEST_F(Program, EscHidesToTheTrayAndShiftPageUpShows) {
    const Window main = launch();
    ASSERT_TRUE(eventually([&] { return viewable(main); }));
    const int iconsBefore = embeddedWindows();
    press({XK_Escape});
    EXPECT_TRUE(eventually([&] { return !viewable(main); }));
    EXPECT_TRUE(eventually([&] { return embeddedWindows() > iconsBefore; }));
    press({XK_Shift_L, XK_Prior});
    EXPECT_TRUE(eventually([&] { return viewable(main); }));
    EXPECT_TRUE(eventually([&] { return embeddedWindows() == iconsBefore; }));
}

// Right after start the window has the focus, and with it the list; but no line has been
// chosen, so F11 (the browser's full-screen key as well) and the menu's dialog have no line to
// act on.
TEST_F(Program, NoLineIsCurrentUntilTheUserChoosesOne) {
    TargetWindow t(target());
    writeList({fullLayout("800", "600", "单击.左键", "F3", ""),
               fullLayout("850", "650", "双击.左键", "F5", "ab")});
    const Window main = launch();
    ASSERT_TRUE(eventually([&] { return viewable(main) && hasFocus(main); }, 20s));
    const std::string before = tmp.read("Tapvane.txt");

    // The list's menu, "设置热键/输入文字" (its first entry).
    const auto [x, y] = origin(main);
    clickAt(x + 60, y + 64, 3);
    ASSERT_NE(waitForMenu(), 0u);
    press({XK_Down});
    press({XK_Return});
    ASSERT_TRUE(eventually([&] { return shownMenu() == 0; }, 20s));

    focus(t.id());
    warp(20, 900);
    press({XK_F11});
    // Esc is handled after F11 in the same or a later reading, and F11 saves before that: once
    // the window is gone, whatever F11 did is on disk, and a dialog opened by the menu before
    // it is in the window manager's list.
    press({XK_Escape});
    ASSERT_TRUE(waitGone(main));
    EXPECT_EQ(tmp.read("Tapvane.txt"), before);
    EXPECT_EQ(shownWindow("_NET_WM_WINDOW_TYPE_DIALOG", "点击热键设定"), 0u);
}

TEST_F(Program, F12AddsTheCursorPositionToTheListFile) {
    launch();
    warp(123, 234);
    press({XK_F12});
    EXPECT_TRUE(eventually(
        [&] {
            return storage::decodeAnsi(tmp.read("Tapvane.txt")) ==
                   " 123  234      默认  <热键未定义>\r\n";
        },
        3s));
}

// The per-position dialog belongs to the main window: kept on top, the main window does not
// cover it when clicked, and F12 brings the dialog back from the task bar.
TEST_F(Program, ThePositionDialogStaysAboveItsOwnerAndComesBackOnF12) {
    tmp.write("Tapvane.ini", "[Main]\r\nwindowOnTop=1\r\n");
    TargetWindow t(target());
    const Window main = launch();
    ASSERT_TRUE(eventually([&] { return viewable(main); }, 20s));
    focus(t.id());
    warp(123, 234);
    press({XK_F12});
    Window dialog = 0;
    ASSERT_TRUE(eventually(
        [&] { return (dialog = shownWindow("_NET_WM_WINDOW_TYPE_DIALOG", "点击热键设定")) != 0; },
        20s));

    // A click on the banner's bare picture: the window manager raises and activates the main
    // window, and says so in _NET_ACTIVE_WINDOW once the click is dealt with. On a busy machine
    // the dialog's own activation, asked for when it was shown, may reach the window manager
    // only after the click; the click is then made again.
    auto clickMain = [&] {
        const auto mainActive = [&] {
            return windowList(DefaultRootWindow(user_), "_NET_ACTIVE_WINDOW") ==
                   std::vector<Window>{main};
        };
        for (int attempt = 0; attempt < 5; ++attempt) {
            const auto [x, y] = origin(main);
            clickAt(x + 100, y + 16);
            if (eventually(mainActive, 4s)) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(clickMain());
    EXPECT_TRUE(stackedAbove(dialog, main));

    XIconifyWindow(user_, dialog, DefaultScreen(user_));
    XSync(user_, False);
    ASSERT_TRUE(eventually([&] { return wmState(dialog) == IconicState; }, 20s));
    focus(t.id());
    press({XK_F12});
    EXPECT_TRUE(
        eventually([&] { return viewable(dialog) && wmState(dialog) == NormalState; }, 20s));

    // The main window hidden to the tray and shown again is still the dialog's owner.
    focus(t.id());
    press({XK_Escape});
    ASSERT_TRUE(eventually([&] { return !viewable(main); }, 20s));
    press({XK_Shift_L, XK_Prior});
    ASSERT_TRUE(eventually([&] { return viewable(main); }, 20s));
    ASSERT_TRUE(clickMain());
    EXPECT_TRUE(stackedAbove(dialog, main));
}

// A window kept on top comes up so: the state is on the window before it maps, although the
// program writes it on another connection than the one that maps the window; and again after the
// tray, since the window manager forgets it when the window is withdrawn.
TEST_F(Program, AWindowKeptOnTopComesUpAboveAlsoBackFromTheTray) {
    tmp.write("Tapvane.ini", "[Main]\r\nwindowOnTop=1\r\n");
    const auto above = [&](Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(user_, w, atom("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type,
                               &format, &n, &after, &data) == Success &&
            data && format == 32) {
            const auto* states = reinterpret_cast<const unsigned long*>(data);
            found = std::find(states, states + n, atom("_NET_WM_STATE_ABOVE")) != states + n;
        }
        if (data) {
            XFree(data);
        }
        return found;
    };
    TargetWindow t(target());
    const Window main = launch();
    ASSERT_TRUE(eventually([&] { return viewable(main); }, 20s));
    EXPECT_TRUE(eventually([&] { return above(main); }, 20s));

    focus(t.id());
    press({XK_Escape});
    ASSERT_TRUE(eventually([&] { return !viewable(main); }, 20s));
    press({XK_Shift_L, XK_Prior});
    ASSERT_TRUE(eventually([&] { return viewable(main); }, 20s));
    EXPECT_TRUE(eventually([&] { return above(main); }, 20s));
}

TEST_F(Program, QuittingAsksClosesTheCompanionAndSaves) {
    TargetOptions c = target();
    c.overrideRedirect = false;
    c.netWmName = "Coblinkit";
    c.deletable = true;
    TargetWindow companion(c);
    const Window main = launch();

    // No at the confirmation: the program stays and the companion is left alone.
    platform_->requestClose(main);
    Window box = waitForBox();
    ASSERT_NE(box, 0u) << "no confirmation";
    press({XK_n});  // "否(N)"
    ASSERT_TRUE(waitGone(box));
    EXPECT_FALSE(program_->exited());
    EXPECT_TRUE(companion.seenOfType(ClientMessage).empty());

    // Yes, then No to the offer to save as a scheme: the program ends, the companion was asked.
    platform_->requestClose(main);
    box = waitForBox();
    ASSERT_NE(box, 0u);
    press({XK_Return});
    ASSERT_TRUE(waitGone(box));
    ASSERT_NE(waitForBox(), 0u) << "no offer to save as a scheme";
    press({XK_Escape});
    EXPECT_TRUE(program_->exited(20s));
    EXPECT_GE(companion.seenOfType(ClientMessage).size(), 1u);
    EXPECT_EQ(storage::ReadIniKey("Main", "ClickHintSound", tmp.path("Tapvane.ini")), "1");
}

}  // namespace
}  // namespace tapvane::x11test
