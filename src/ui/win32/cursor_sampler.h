#pragma once

#include <windows.h>

#include "keyclick/form1.h"
#include "platform/platform.h"

namespace tapvane::win32ui {

// The 100 ms cursor sample (Form1::Timer1), which shows where the pointer is and is what F12
// captures. Where the platform reports pointer motion it runs only while the pointer moves (and
// once more after, to catch the final position), so an idle desktop never wakes the program;
// elsewhere it runs all the time.
//
// It ticks on a thread timer, which needs no window and which the message loops of menus and
// message boxes dispatch as well. One sampler per program: the timer's procedure has no context
// argument.
class CursorSampler {
  public:
    static constexpr int kIntervalMs = 100;

    CursorSampler(Form1& form1, platform::Pointer& pointer);
    ~CursorSampler();
    CursorSampler(const CursorSampler&) = delete;
    CursorSampler& operator=(const CursorSampler&) = delete;

    // The first sample, then the timer as the platform allows.
    void start();
    void stop();
    // Samples now. The pointer can be moved without any motion being reported (a program
    // warping it), so a key going down, which may be a capture, takes a fresh sample first.
    void sampleNow() { form1_.Timer1(); }
    bool running() const { return timer_ != 0; }
    bool followsMotion() const { return followsMotion_; }
    void tick();

  private:
    static void CALLBACK timerProc(HWND, UINT, UINT_PTR, DWORD);
    void moved();
    void startTimer();

    Form1& form1_;
    platform::Pointer& pointer_;
    UINT_PTR timer_ = 0;
    bool followsMotion_ = false;
    bool movedSinceSample_ = false;
};

}  // namespace tapvane::win32ui
