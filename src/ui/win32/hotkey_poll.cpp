/*
 * Ticks the hotkey polling from two timers: a waitable timer that the program's message loop waits
 * on, and a thread USER timer that stands in while some other message loop runs. The polling
 * switches them on and off through the callback given to it in the constructor, and both end in
 * the same tick(). The modal depth counts nested loops, so the USER timer lasts from the outermost
 * entry to the last exit.
 */
#include "ui/win32/hotkey_poll.h"

#include <mmsystem.h>

namespace tapvane::win32ui {

namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// The thread timer's procedure has no context argument; there is one poll per program.
HotkeyPoll* gModalPoll = nullptr;

}  // namespace

HotkeyPoll::HotkeyPoll(Form1& form1, platform::KeyState& keys)
    : polling_(form1, keys, [this](bool on) { runTimer(on); }) {
    // A high-resolution timer keeps the 5 ms period without raising the system's timer rate
    // (Windows 10 1803 and later); older systems get a plain one and a raised rate while the
    // poll runs.
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                    TIMER_ALL_ACCESS);
    // Kept so that runTimer() raises the system's timer rate for a plain timer only.
    highResolution_ = timer_ != nullptr;
    if (timer_ == nullptr) {
        timer_ = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    }
    gModalPoll = this;
}

HotkeyPoll::~HotkeyPoll() {
    // Comes before CloseHandle, because stopping can call back into runTimer(), which still uses
    // the handle.
    polling_.stop();
    if (timer_ != nullptr) {
        CloseHandle(timer_);
    }
    if (gModalPoll == this) {
        gModalPoll = nullptr;
    }
}

void HotkeyPoll::runTimer(bool on) {
    if (!on) {
        if (timer_ != nullptr) {
            CancelWaitableTimer(timer_);
        }
        if (periodRaised_) {
            timeEndPeriod(1);
            periodRaised_ = false;
        }
        stopModalTimer();
        return;
    }
    if (timer_ != nullptr) {
        if (!highResolution_ && !periodRaised_) {
            periodRaised_ = timeBeginPeriod(1) == TIMERR_NOERROR;
        }
        LARGE_INTEGER due;
        // Negative means relative to now: 5 ms gives -50000.
        due.QuadPart = -static_cast<LONGLONG>(HotkeyPolling::kIntervalMs) * 10000;  // 100 ns
        SetWaitableTimer(timer_, &due, HotkeyPolling::kIntervalMs, nullptr, nullptr, FALSE);
    }
    // Polling switched on inside a modal loop would otherwise get no tick until that loop ends.
    if (modalDepth_ > 0) {
        startModalTimer();
    }
}

void HotkeyPoll::enterModalLoop() {
    if (++modalDepth_ == 1 && polling_.running()) {
        startModalTimer();
    }
}

void HotkeyPoll::leaveModalLoop() {
    if (modalDepth_ > 0 && --modalDepth_ == 0) {
        stopModalTimer();
    }
}

void HotkeyPoll::startModalTimer() {
    if (modalTimer_ == 0) {
        modalTimer_ = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &HotkeyPoll::modalTimerProc);
    }
}

void HotkeyPoll::stopModalTimer() {
    if (modalTimer_ != 0) {
        KillTimer(nullptr, modalTimer_);
        modalTimer_ = 0;
    }
}

void CALLBACK HotkeyPoll::modalTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    if (gModalPoll != nullptr) {
        gModalPoll->polling_.tick();
    }
}

void HotkeyPoll::waitForWork() {
    if (timer_ == nullptr) {
        WaitMessage();
        return;
    }
    // MWMO_INPUTAVAILABLE also wakes for messages already seen but still queued. The timer resets
    // itself, so one wait uses up one signal.
    const DWORD r = MsgWaitForMultipleObjectsEx(1, &timer_, INFINITE, QS_ALLINPUT,
                                                MWMO_INPUTAVAILABLE);
    if (r == WAIT_OBJECT_0) {
        polling_.tick();
    }
}

}  // namespace tapvane::win32ui
