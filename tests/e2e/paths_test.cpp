// Every way out of the program and through its boxes, as a user takes it: the exit label, the
// tray menu, answers to the boxes, the window coming back from the tray and from a dialog.

#include "program_fixture.h"

namespace tapvane::x11test {
namespace {

// A window that asks the program for nothing: the companion the program closes when it quits.
TargetOptions companionWindow() {
    TargetOptions c = target();
    c.overrideRedirect = false;
    c.netWmName = "Coblinkit";
    c.deletable = true;
    return c;
}

TEST_F(Program, TheExitLabelEndsTheProgramAndARefusalLeavesItWorking) {
    TargetWindow companion(companionWindow());
    TargetWindow t(target());
    writeList({"800 600 单击.左键 F3"});
    tmp.write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
    const Window main = launch();

    // No to the confirmation ("否(N)"): the window stays and its hotkeys still click.
    clickExitLabel(main);
    Window box = waitForBox();
    ASSERT_NE(box, 0u) << "no confirmation after a click on the exit label";
    press({XK_n});
    ASSERT_TRUE(waitGone(box));
    press({XK_F3});
    EXPECT_TRUE(t.waitForCount(ButtonPress, 1, 10s)) << "the hotkey no longer clicks";
    EXPECT_FALSE(program_->exited());
    EXPECT_TRUE(companion.seenOfType(ClientMessage).empty());

    // Yes, then No to the save offer: the program ends once the shutdown is done.
    ASSERT_TRUE(exitThroughLabel(main));
    EXPECT_TRUE(program_->exited(20s)) << "the program kept running after its shutdown";
    EXPECT_GE(companion.seenOfType(ClientMessage).size(), 1u);
    // The shutdown's save wrote every option, not only the one the file had.
    EXPECT_EQ(storage::ReadIniKey("Main", "windowOnTop", tmp.path("Tapvane.ini")), "0");
}

TEST_F(Program, TheTrayMenuEndsTheHiddenProgram) {
    const Window main = launch();
    press({XK_Escape});
    ASSERT_TRUE(eventually([&] { return !viewable(main) && trayIcon() != 0; }, 20s));

    clickTrayIcon(3);
    const Window menu = waitForMenu();
    ASSERT_NE(menu, 0u) << "no menu on the tray icon";
    // "显示", a separator, "退出": the last entry ends the program.
    const auto [x, y] = origin(menu);
    const auto [w, h] = size(menu);
    clickAt(x + w / 2, y + h - 10);
    const Window box = waitForBox();
    ASSERT_NE(box, 0u) << "no confirmation after the menu's 退出";
    press({XK_Return});  // Yes is the default
    ASSERT_TRUE(waitGone(box));
    ASSERT_NE(waitForBox(), 0u);
    press({XK_Escape});  // No to the save offer
    EXPECT_TRUE(program_->exited(20s));
}

TEST_F(Program, TheMainWindowComesBackWhereItWas) {
    // A scheme to open, so the open dialog shows its list without a warning first.
    tmp.write("abc_tapvane.ini", "[Main]\r\n");
    const Window main = launch();
    // Somewhere the window manager would not put it by itself, as a user drags it.
    XMoveWindow(user_, main, 40, 600);
    XSync(user_, False);
    ASSERT_TRUE(eventually([&] { return origin(main) == std::pair{40, 600}; }, 20s));

    // Hidden by its key, back by a double click on the tray icon.
    press({XK_Escape});
    ASSERT_TRUE(eventually([&] { return !viewable(main) && trayIcon() != 0; }, 20s));
    clickTrayIcon(1, 2);
    ASSERT_TRUE(eventually([&] { return viewable(main); }, 20s));
    EXPECT_EQ(origin(main), (std::pair{40, 600}));

    // Hidden again, back through the tray menu's "显示" (its first entry).
    press({XK_Escape});
    ASSERT_TRUE(eventually([&] { return !viewable(main) && trayIcon() != 0; }, 20s));
    clickTrayIcon(3);
    const Window menu = waitForMenu();
    ASSERT_NE(menu, 0u);
    const auto [mx, my] = origin(menu);
    clickAt(mx + size(menu).first / 2, my + 10);
    ASSERT_TRUE(eventually([&] { return viewable(main); }, 20s));
    EXPECT_EQ(origin(main), (std::pair{40, 600}));

    // The open dialog hides it; cancelling the dialog brings it back.
    const Window dialog = openTheOpenDialog(main);
    ASSERT_NE(dialog, 0u) << "the open dialog did not appear";
    EXPECT_FALSE(viewable(main));
    press({XK_Escape});
    ASSERT_TRUE(eventually([&] { return viewable(main); }, 20s));
    EXPECT_EQ(origin(main), (std::pair{40, 600}));
}

TEST_F(Program, OpeningASchemeEndsTheProgramAndRecordsIt) {
    tmp.write("abc_tapvane.ini", "[Main]\r\n");
    const Window main = launch();
    const Window dialog = openTheOpenDialog(main);
    ASSERT_NE(dialog, 0u) << "the open dialog did not appear";
    ASSERT_TRUE(eventually([&] { return hasFocus(dialog); }, 20s));
    press({XK_Return});  // "打开", with the only scheme chosen
    ASSERT_TRUE(waitGone(dialog));
    // No exit confirmation on this way out; No to the offer to save the settings first.
    ASSERT_NE(waitForBox(), 0u) << "no offer to save as a scheme";
    press({XK_n});
    EXPECT_TRUE(program_->exited(20s)) << "the program kept running after opening a scheme";
    EXPECT_EQ(storage::ReadIniKey("Main", "CurrentConfigFile", tmp.path("Tapvane.inf")), "abc");
}

TEST_F(Program, ABoxFromTheHelpWindowOpensAboveItAndIsAnswered) {
    const Window main = launch();
    clickHelpLabel(main);
    Window help = 0;
    ASSERT_TRUE(eventually(
        [&] { return (help = shownWindow("_NET_WM_WINDOW_TYPE_NORMAL", "帮助")) != 0; }, 20s))
        << "the help label opened no help window";

    pressDesktopShortcutButton(help);
    const Window box = waitForBox();
    ASSERT_NE(box, 0u) << "no box after the desktop shortcut";
    EXPECT_TRUE(stackedAbove(box, help));
    EXPECT_TRUE(fs::exists(storage::toPath(tmp.path("home")) / "Desktop" / "Tapvanix.desktop"));

    press({XK_Return});  // "确定"
    EXPECT_TRUE(waitGone(box));
    EXPECT_TRUE(viewable(help));
    EXPECT_FALSE(program_->exited());
}

TEST_F(Program, AStartUpWarningOpensAboveTheHintWindow) {
    tmp.write("Tapvane.inf", "[Main]\r\nCurrentConfigFile=gone\r\n");
    start();
    const Window box = waitForBox();
    ASSERT_NE(box, 0u) << "no warning about the missing scheme";
    const Window hint = shownWindow("_NET_WM_WINDOW_TYPE_NORMAL", "Tapvanix");
    ASSERT_NE(hint, 0u) << "no hint window";
    EXPECT_TRUE(stackedAbove(box, hint));

    press({XK_Return});
    EXPECT_TRUE(waitGone(box));
    EXPECT_TRUE(eventually([&] { return platform_->findByTitle(kMainTitle).has_value(); }, 20s));
}

}  // namespace
}  // namespace tapvane::x11test
