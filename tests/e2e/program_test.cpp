// What a user of the program sees it do, end to end.

#include "program_fixture.h"

#include <X11/extensions/XTest.h>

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
