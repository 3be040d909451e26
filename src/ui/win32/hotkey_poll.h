#pragma once

#include <windows.h>

#include <functional>

#include "keyclick/form1.h"
#include "platform/platform.h"

namespace tapvane::win32ui {

// The 5 ms hotkey poll, asleep while no key is down. USER timers do not tick faster than about
// every 10 ms, so the poll runs on a waitable timer that the message loop waits on together with
// the messages (see waitForWork). After each tick it stops once Form1 has no more use for it,
// and the platform's key-activity report starts it again, so an idle program is not woken by it
// at all.
//
// Menus, window moves and message boxes run message loops of their own that know nothing of the
// waitable timer; while one of them runs, a USER timer ticks the poll instead, at the fastest
// rate those allow.
class HotkeyPoll {
  public:
    static constexpr int kIntervalMs = 5;

    HotkeyPoll(Form1& form1, platform::KeyState& keys);
    ~HotkeyPoll();
    HotkeyPoll(const HotkeyPoll&) = delete;
    HotkeyPoll& operator=(const HotkeyPoll&) = delete;

    // Called on each key-activity report before the poll wakes, e.g. to look at the foreground
    // window.
    std::function<void()> onWake;

    // Starts the poll unless it runs already, and ticks at once.
    void wake();
    // One tick, then the poll sleeps if Form1 wants no more.
    void tick();
    bool running() const { return running_; }
    void stop();

    // A message loop other than the program's own starts or ends (menus, moving the window).
    void enterModalLoop();
    void leaveModalLoop();

    // Waits until a message arrives or the poll is due, and ticks the poll when it is. Returns
    // when there may be messages to handle.
    void waitForWork();

  private:
    static void CALLBACK modalTimerProc(HWND, UINT, UINT_PTR, DWORD);
    void startModalTimer();
    void stopModalTimer();

    Form1& form1_;
    platform::KeyState& keys_;
    HANDLE timer_ = nullptr;
    bool highResolution_ = false;
    bool periodRaised_ = false;
    bool running_ = false;
    int modalDepth_ = 0;
    UINT_PTR modalTimer_ = 0;
};

}  // namespace tapvane::win32ui
