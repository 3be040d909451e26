#include <windows.h>
#include <windowsx.h>

#include <gtest/gtest.h>

#include <vector>

#include "model/key_sequence.h"
#include "platform/win32/win32_platform.h"
#include "win32/test_window.h"

namespace tapvane::platform::win32 {
namespace {

using test::Companion;
using test::pumpPending;
using test::pumpUntil;
using test::TestWindow;

void injectKey(WORD vk, bool up) {
    ASSERT_TRUE(test::injectKey(vk, up));
}

void tapKey(WORD vk) {
    injectKey(vk, false);
    injectKey(vk, true);
}

std::vector<KeyStroke> strokes(std::string_view text) {
    const auto parsed = parseKeySequence(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(std::vector<KeyStroke>{});
}

POINT screenPoint(HWND window, int x, int y) {
    POINT p{x, y};
    ClientToScreen(window, &p);
    return p;
}

TEST(Win32Pointer, ClicksArriveAtTheClientPointTheCursorWasMovedTo) {
    Win32Platform backend;
    TestWindow window(L"click target", 100, 80, 400, 300);
    ASSERT_NE(window.handle(), nullptr);

    const POINT left = screenPoint(window.handle(), 37, 53);
    backend.moveTo({left.x, left.y});
    EXPECT_EQ(backend.position(), (Point{left.x, left.y}));
    backend.press(Button::Left);
    backend.release(Button::Left);
    ASSERT_TRUE(pumpUntil([&] { return !window.eventsOf(WM_LBUTTONUP).empty(); }))
        << "no click arrived";
    const auto downs = window.eventsOf(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 37);
    EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), 53);

    const POINT right = screenPoint(window.handle(), 250, 190);
    backend.moveTo({right.x, right.y});
    backend.press(Button::Right);
    backend.release(Button::Right);
    ASSERT_TRUE(pumpUntil([&] { return !window.eventsOf(WM_RBUTTONUP).empty(); }));
    const auto rights = window.eventsOf(WM_RBUTTONDOWN);
    ASSERT_EQ(rights.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(rights[0].lParam), 250);
    EXPECT_EQ(GET_Y_LPARAM(rights[0].lParam), 190);
    EXPECT_EQ(window.eventsOf(WM_LBUTTONDOWN).size(), 1u);
}

void injectMoves(int count, LONG dx, LONG dy) {
    std::vector<INPUT> inputs(static_cast<std::size_t>(count));
    for (INPUT& input : inputs) {
        input.type = INPUT_MOUSE;
        input.mi.dx = dx;
        input.mi.dy = dy;
        input.mi.dwFlags = MOUSEEVENTF_MOVE;
    }
    ASSERT_EQ(SendInput(static_cast<UINT>(count), inputs.data(), sizeof(INPUT)),
              static_cast<UINT>(count));
}

// Waits a while for messages that should not come.
void pumpFor(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    pumpUntil([&] { return GetTickCount64() >= end; });
}

TEST(Win32Pointer, ReportsMotionWhileAnotherProgramHasTheFocusUntilUnregistered) {
    Win32Platform backend;
    // Wine drops all raw input while no window is in the foreground; on Windows some window
    // always is. Here it is another program's, as mostly while the user works.
    Companion other(L"motion target");
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(pumpUntil([&] {
        return other.window() != nullptr && GetForegroundWindow() == other.window();
    })) << "the other program's window did not come to the foreground";
    backend.moveTo({300, 300});
    int reports = 0;
    bool otherThread = false;
    const DWORD thread = GetCurrentThreadId();
    ASSERT_TRUE(backend.onPointerMotion([&] {
        ++reports;
        otherThread = otherThread || GetCurrentThreadId() != thread;
    })) << "no raw mouse input";
    pumpFor(100);
    const int atRest = reports;

    // A batch of moves queued at once is one report.
    injectMoves(5, 4, 3);
    ASSERT_TRUE(pumpUntil([&] { return reports > atRest; })) << "the motion was never reported";
    pumpFor(200);
    EXPECT_EQ(reports, atRest + 1);
    EXPECT_NE(backend.position(), (Point{300, 300}));

    // Moved again later: reported again.
    injectMoves(1, -10, 0);
    EXPECT_TRUE(pumpUntil([&] { return reports > atRest + 1; }));

    // moveTo makes no raw input (neither does SetCursorPos anywhere); the backend reports it.
    const POINT inside = screenPoint(other.window(), 20, 20);
    const int beforeJump = reports;
    backend.moveTo({inside.x, inside.y});
    EXPECT_TRUE(pumpUntil([&] { return reports > beforeJump; })) << "moveTo was not reported";

    // A click is no motion.
    pumpFor(200);
    const int beforeClick = reports;
    backend.press(Button::Left);
    backend.release(Button::Left);
    pumpFor(300);
    EXPECT_EQ(reports, beforeClick) << "a click was reported as motion";
    EXPECT_FALSE(otherThread);

    EXPECT_FALSE(backend.onPointerMotion({}));
    injectMoves(3, 5, 5);
    pumpFor(300);
    EXPECT_EQ(reports, beforeClick) << "motion reported after unregistering";
}

TEST(Win32KeySender, TypesCharactersNamedKeysAndTextOutsideTheBasicPlane) {
    Win32Platform backend;
    TestWindow window(L"typing target", 100, 80, 400, 300);
    ASSERT_TRUE(window.activate()) << "the test window did not get the keyboard focus";

    // Shift with a letter is the capital, as Shift+x on the keyboard; the emoji arrives as its
    // two surrogates.
    backend.send(strokes("Ab 1~中文😀{TAB}+x{{}"));
    const std::wstring expected = L"Ab 1\r中文\U0001F600\tX{";
    ASSERT_TRUE(pumpUntil([&] { return window.typed().size() >= expected.size(); }))
        << "typed so far: " << window.typed().size() << " units";
    EXPECT_EQ(window.typed(), expected);
    // Enter and Tab came as the keys themselves.
    int enter = 0;
    int tab = 0;
    for (const auto& e : window.eventsOf(WM_KEYDOWN)) {
        enter += e.wParam == VK_RETURN;
        tab += e.wParam == VK_TAB;
    }
    EXPECT_EQ(enter, 1);
    EXPECT_EQ(tab, 1);
}

TEST(Win32KeySender, ALetterWithCtrlIsTheShortcutKey) {
    Win32Platform backend;
    TestWindow window(L"shortcut target", 100, 80, 400, 300);
    ASSERT_TRUE(window.activate()) << "the test window did not get the keyboard focus";

    backend.send(strokes("^a{F5}"));
    ASSERT_TRUE(pumpUntil([&] {
        const auto downs = window.eventsOf(WM_KEYDOWN);
        return !downs.empty() && downs.back().wParam == VK_F5;
    }));
    bool ctrlA = false;
    for (const auto& e : window.eventsOf(WM_KEYDOWN)) {
        if (e.wParam == 'A') {
            ctrlA = e.ctrlDown;
        }
        if (e.wParam == VK_F5) {
            EXPECT_FALSE(e.ctrlDown) << "Ctrl stayed down after its stroke";
        }
    }
    EXPECT_TRUE(ctrlA) << "no A key with Ctrl held";
    // Ctrl+A is the control character 1, not the letter.
    EXPECT_EQ(window.typed(), std::wstring(1, L'\x01'));
}

// The user still holds Ctrl when a click run starts: the click and the keys reach the window
// without it, the modifier the text asks for still works, and Ctrl is pressed back only while
// the user holds it.
TEST(Win32KeySender, AHeldModifierIsLetGoForTheRunAndPressedBackOnlyIfStillHeld) {
    Win32Platform backend;
    backend.onKeyActivity([] {});
    TestWindow window(L"held modifier target", 100, 80, 400, 300);
    ASSERT_TRUE(window.activate()) << "the test window did not get the keyboard focus";
    const POINT inside = screenPoint(window.handle(), 20, 20);
    const auto ctrlDown = [] { return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0; };

    for (const bool letGoDuringTheRun : {false, true}) {
        SCOPED_TRACE(letGoDuringTheRun ? "let go during the run" : "held throughout");
        const std::size_t before = window.events().size();
        injectKey(VK_LCONTROL, false);
        ASSERT_TRUE(pumpUntil(ctrlDown));
        backend.refresh();

        backend.releaseHeldModifiers();
        backend.moveTo({inside.x, inside.y});
        backend.press(Button::Left);
        backend.release(Button::Left);
        backend.send(strokes("a{ENTER}^b"));
        if (letGoDuringTheRun) {
            injectKey(VK_LCONTROL, true);
        }
        ASSERT_TRUE(pumpUntil([&] {
            const auto downs = window.eventsOf(WM_KEYDOWN);
            return !downs.empty() && downs.back().wParam == 'B';
        }));
        pumpPending();
        backend.restoreHeldModifiers();
        if (letGoDuringTheRun) {
            pumpPending();
            EXPECT_FALSE(ctrlDown()) << "Ctrl was pressed back after the user let go";
        } else {
            EXPECT_TRUE(pumpUntil(ctrlDown)) << "the Ctrl the user holds was not pressed back";
        }

        for (std::size_t i = before; i < window.events().size(); ++i) {
            const auto& e = window.events()[i];
            if (e.message == WM_LBUTTONDOWN ||
                (e.message == WM_KEYDOWN && (e.wParam == 'A' || e.wParam == VK_RETURN))) {
                EXPECT_FALSE(e.ctrlDown) << "message " << e.message << ", key " << e.wParam;
            }
            if (e.message == WM_KEYDOWN && e.wParam == 'B') {
                EXPECT_TRUE(e.ctrlDown) << "^b came without Ctrl";
            }
        }
        if (!letGoDuringTheRun) {
            injectKey(VK_LCONTROL, true);
        }
        EXPECT_TRUE(pumpUntil([&] { return !ctrlDown(); })) << "Ctrl is left stuck";
        backend.refresh();
    }
}

TEST(Win32KeyState, SeesAnInjectedKeyAndWakesOnKeyActivity) {
    Win32Platform backend;
    int wakes = 0;
    backend.onKeyActivity([&] { ++wakes; });
    // The keys go to another program, as hotkeys mostly do.
    Companion other(L"key state target");
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(pumpUntil([&] {
        return other.window() != nullptr && GetForegroundWindow() == other.window();
    })) << "the other program's window did not come to the foreground";

    backend.refresh();
    EXPECT_FALSE(backend.isDown(VK_F8));
    EXPECT_FALSE(backend.anyDown()) << "a key is down before the test pressed any";

    // Wine brings its key state in line with the X server's when a window takes the focus, and
    // an injected key the X server never saw can be let go by that before any reading sees it.
    // So the press is repeated, as a held key repeats, until a reading sees it down.
    ULONGLONG nextPress = 0;
    ASSERT_TRUE(pumpUntil([&] {
        if (GetTickCount64() >= nextPress) {
            injectKey(VK_F8, false);
            nextPress = GetTickCount64() + 250;
        }
        backend.refresh();
        return backend.isDown(VK_F8);
    })) << "the key going down was never seen";
    EXPECT_TRUE(backend.anyDown());
    injectKey(VK_F8, true);
    ASSERT_TRUE(pumpUntil([&] {
        backend.refresh();
        return !backend.isDown(VK_F8);
    }));
    EXPECT_FALSE(backend.anyDown());

    // Right after another program has taken the foreground, Wine now and then loses the raw
    // input of the first key, so the first press is repeated until one gets through; from
    // then on every press must wake the poll.
    ASSERT_TRUE(pumpUntil([&] {
        if (wakes == 0) {
            tapKey(VK_F7);
        }
        return wakes > 0;
    })) << "key activity never woke the poll";
    for (int press = 0; press < 3; ++press) {
        const int before = wakes;
        tapKey(VK_F7);
        EXPECT_TRUE(pumpUntil([&] { return wakes > before; })) << "press " << press;
    }

    // The left Shift key counts as Shift.
    injectKey(VK_LSHIFT, false);
    EXPECT_TRUE(pumpUntil([&] {
        backend.refresh();
        return backend.isDown(VK_SHIFT);
    }));
    injectKey(VK_LSHIFT, true);
    EXPECT_TRUE(pumpUntil([&] {
        backend.refresh();
        return !backend.anyDown();
    }));
}

// The program may be busy (a click run, a loaded machine) while a key goes down and up again:
// the next reading still sees that press, once, and the program's own typing is no press.
TEST(Win32KeyState, APressOverBeforeTheReadingIsDownInThatReadingOnly) {
    Win32Platform backend;
    backend.onKeyActivity([] {});
    TestWindow window(L"tap target", 100, 80, 400, 300);
    ASSERT_TRUE(window.activate()) << "the test window did not get the keyboard focus";
    backend.refresh();

    // Wine now and then loses the raw input of the first key after a focus change, so the tap
    // is repeated until a reading sees one; no message is handled between tap and reading.
    bool seen = false;
    for (int attempt = 0; attempt < 20 && !seen; ++attempt) {
        tapKey(VK_F9);
        Sleep(50);
        backend.refresh();
        seen = backend.isDown(VK_F9);
    }
    ASSERT_TRUE(seen) << "no tap was seen";
    EXPECT_TRUE(backend.wentDown(VK_F9));
    EXPECT_TRUE(backend.anyDown());
    backend.refresh();
    EXPECT_FALSE(backend.isDown(VK_F9));
    EXPECT_FALSE(backend.wentDown(VK_F9));
    EXPECT_FALSE(backend.anyDown());

    backend.send(strokes("q"));
    EXPECT_TRUE(pumpUntil([&] { return window.typed() == L"q"; }));
    backend.refresh();
    EXPECT_FALSE(backend.wentDown('Q'));
    EXPECT_FALSE(backend.isDown('Q'));
}

// Quick hands: Ctrl is read down, then F9 goes down and up and Ctrl is let go before the next
// reading. The press keeps the Ctrl it was made with; a key pressed before Ctrl keeps none.
TEST(Win32KeyState, APressKeepsTheModifiersItWasMadeWith) {
    Win32Platform backend;
    backend.onKeyActivity([] {});
    TestWindow window(L"chord target", 100, 80, 400, 300);
    ASSERT_TRUE(window.activate()) << "the test window did not get the keyboard focus";
    struct Case {
        const char* what;
        WORD modifier;
        bool keyFirst;
        PressModifiers expected;
    };
    const Case cases[] = {{"Ctrl", VK_CONTROL, false, {true, false}},
                          {"right Shift", VK_RSHIFT, false, {false, true}},
                          {"F9 before Ctrl", VK_CONTROL, true, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backend.refresh();
        // Wine now and then loses the raw input of a key after a focus change: the whole
        // chord is tried again until a reading sees the press.
        bool seen = false;
        for (int attempt = 0; attempt < 20 && !seen; ++attempt) {
            if (c.keyFirst) {
                injectKey(VK_F9, false);
                injectKey(c.modifier, false);
            } else {
                injectKey(c.modifier, false);
                pumpUntil([&] {
                    backend.refresh();
                    return backend.isDown(c.modifier == VK_RSHIFT ? VK_SHIFT : c.modifier);
                });
                injectKey(VK_F9, false);
            }
            injectKey(VK_F9, true);
            injectKey(c.modifier, true);
            Sleep(50);
            backend.refresh();
            seen = backend.wentDown(VK_F9);
        }
        ASSERT_TRUE(seen) << "no press was seen";
        EXPECT_EQ(backend.modifiersAtPress(VK_F9), c.expected);
        backend.refresh();
    }
}

TEST(Win32KeyState, AMouseButtonHeldIsNoKey) {
    Win32Platform backend;
    TestWindow window(L"mouse held", 100, 80, 400, 300);
    const POINT inside = screenPoint(window.handle(), 20, 20);
    backend.moveTo({inside.x, inside.y});
    backend.press(Button::Left);
    ASSERT_TRUE(pumpUntil([&] { return !window.eventsOf(WM_LBUTTONDOWN).empty(); }));
    backend.refresh();
    EXPECT_FALSE(backend.anyDown());
    backend.release(Button::Left);
    pumpUntil([&] { return !window.eventsOf(WM_LBUTTONUP).empty(); });
}

}  // namespace
}  // namespace tapvane::platform::win32
