// The Win32 front end's hotkey poll over a real Form1 on the fake platform, ticking on its real
// waitable timer and, inside a menu's or a move's loop, on its thread timer.

#include <windows.h>

#include <gtest/gtest.h>

#include "model/position_line.h"
#include "support/form1_fixture.h"
#include "support/message_loop.h"
#include "ui/win32/hotkey_poll.h"
#include "ui/win32/win32_prompts.h"

namespace tapvane::win32ui {
namespace {

using test::pumpUntil;

constexpr int kF3 = 114;

class HotkeyPollTest : public testing::Form1Test {
  protected:
    HotkeyPoll poll{form, fake};

    void SetUp() override {
        writeList({fullLayout("3", "1", "单击.左键", "F3", "")});
        writeSettings("[Main]\r\nClickHintSound=0\r\n");
        start();
        fake.logCursorReads = false;
    }

  public:
    std::size_t clicks() const { return fake.logged("move ").size(); }
};

TEST_F(HotkeyPollTest, TicksOnItsTimerWhileAKeyIsDown) {
    fake.hold(kF3);  // the report wakes the poll, which clicks at once
    EXPECT_TRUE(poll.running());
    EXPECT_EQ(clicks(), 1u);

    // The message loop's wait ticks it: the held key repeats, and the poll sleeps once it is up.
    for (int i = 0; i < 1000 && clicks() < 3; ++i) {
        poll.waitForWork();
    }
    EXPECT_GE(clicks(), 3u);
    fake.release(kF3);
    for (int i = 0; i < 1000 && poll.running(); ++i) {
        poll.waitForWork();
    }
    EXPECT_FALSE(poll.running());
}

TEST_F(HotkeyPollTest, AMenuLoopTicksItOnTheThreadTimer) {
    poll.enterModalLoop();
    fake.hold(kF3);
    ASSERT_TRUE(pumpUntil([&] { return clicks() >= 3; })) << "no tick inside the menu loop";
    fake.release(kF3);
    ASSERT_TRUE(pumpUntil([&] { return !poll.running(); })) << "the poll never slept";
    poll.leaveModalLoop();
}

// A message box runs its own loop too: the poll ticks inside it, so presses are taken while it is
// open. The box here is the program's real one; a thread timer closes it once the held key has
// repeated.
HotkeyPollTest* gTest = nullptr;
DWORD gBoxShownAt = 0;

TEST_F(HotkeyPollTest, AMessageBoxLoopTicksIt) {
    Win32Prompts prompts;
    prompts.setPoll(&poll);
    gTest = this;
    const UINT_PTR closer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
        // Without ticks in the box the clicks never come: the box closes after a while anyway.
        if (gTest->clicks() >= 3 || GetTickCount() - gBoxShownAt > 10000) {
            if (HWND box = FindWindowW(L"#32770", L"poll test box")) {
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            }
        }
    });
    fake.hold(kF3);
    gBoxShownAt = GetTickCount();
    prompts.information("poll test box", "F3 is down");
    KillTimer(nullptr, closer);
    gTest = nullptr;
    EXPECT_GE(clicks(), 3u) << "the box closed only once the held key had clicked three times";
    // Out of the box the program's own loop ticks the poll again: it sleeps once the key is up.
    fake.release(kF3);
    for (int i = 0; i < 1000 && poll.running(); ++i) {
        poll.waitForWork();
    }
    EXPECT_FALSE(poll.running());
}

}  // namespace
}  // namespace tapvane::win32ui
