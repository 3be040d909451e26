#pragma once

#include <windows.h>

#include "app/hotkey_polling.h"

namespace tapvane::win32ui {

// The hotkey polling's timer (see HotkeyPolling for when it runs). USER timers do not tick
// faster than about every 10 ms, so the poll runs on a waitable timer that the message loop
// waits on together with the messages (see waitForWork).
//
// Menus, window moves and message boxes run message loops of their own that know nothing of the
// waitable timer; while one of them runs, a USER timer ticks the poll instead, at the fastest
// rate those allow.
class HotkeyPoll {
  public:
    HotkeyPoll(Form1& form1, platform::KeyState& keys);
    ~HotkeyPoll();
    HotkeyPoll(const HotkeyPoll&) = delete;
    HotkeyPoll& operator=(const HotkeyPoll&) = delete;

    HotkeyPolling& polling() { return polling_; }
    bool running() const { return polling_.running(); }

    // A message loop other than the program's own starts or ends (menus, moving the window,
    // message boxes).
    void enterModalLoop();
    void leaveModalLoop();

    // Waits until a message arrives or the poll is due, and ticks the poll when it is. Returns
    // when there may be messages to handle.
    void waitForWork();

  private:
    static void CALLBACK modalTimerProc(HWND, UINT, UINT_PTR, DWORD);
    void runTimer(bool on);
    void startModalTimer();
    void stopModalTimer();

    HANDLE timer_ = nullptr;
    bool highResolution_ = false;
    bool periodRaised_ = false;
    int modalDepth_ = 0;
    UINT_PTR modalTimer_ = 0;
    HotkeyPolling polling_;
};

}  // namespace tapvane::win32ui
