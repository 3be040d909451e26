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

HotkeyPoll::HotkeyPoll(Form1& form1, platform::KeyState& keys) : form1_(form1), keys_(keys) {
    // A high-resolution timer keeps the 5 ms period without raising the system's timer rate
    // (Windows 10 1803 and later); older systems get a plain one and a raised rate while the
    // poll runs.
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                    TIMER_ALL_ACCESS);
    highResolution_ = timer_ != nullptr;
    if (timer_ == nullptr) {
        timer_ = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    }
    gModalPoll = this;
    keys_.onKeyActivity([this] {
        if (onWake) {
            onWake();
        }
        wake();
    });
}

HotkeyPoll::~HotkeyPoll() {
    // The platform outlives the poll.
    keys_.onKeyActivity({});
    stop();
    if (timer_ != nullptr) {
        CloseHandle(timer_);
    }
    if (gModalPoll == this) {
        gModalPoll = nullptr;
    }
}

void HotkeyPoll::wake() {
    if (running_) {
        return;
    }
    running_ = true;
    if (timer_ != nullptr) {
        if (!highResolution_ && !periodRaised_) {
            periodRaised_ = timeBeginPeriod(1) == TIMERR_NOERROR;
        }
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(kIntervalMs) * 10000;  // relative, 100 ns units
        SetWaitableTimer(timer_, &due, kIntervalMs, nullptr, nullptr, FALSE);
    }
    if (modalDepth_ > 0) {
        startModalTimer();
    }
    // Read the key that woke the poll at once instead of one period later.
    tick();
}

void HotkeyPoll::tick() {
    if (!running_) {
        return;
    }
    form1_.syskey_Timer();
    // While no key is down there is nothing to find: sleep until a key goes down somewhere.
    if (!form1_.pollWanted()) {
        stop();
    }
}

void HotkeyPoll::stop() {
    running_ = false;
    if (timer_ != nullptr) {
        CancelWaitableTimer(timer_);
    }
    if (periodRaised_) {
        timeEndPeriod(1);
        periodRaised_ = false;
    }
    stopModalTimer();
}

void HotkeyPoll::enterModalLoop() {
    if (++modalDepth_ == 1 && running_) {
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
        gModalPoll->tick();
    }
}

void HotkeyPoll::waitForWork() {
    if (timer_ == nullptr) {
        WaitMessage();
        return;
    }
    const DWORD r = MsgWaitForMultipleObjectsEx(1, &timer_, INFINITE, QS_ALLINPUT,
                                                MWMO_INPUTAVAILABLE);
    if (r == WAIT_OBJECT_0) {
        tick();
    }
}

}  // namespace tapvane::win32ui
