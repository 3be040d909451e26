#pragma once

#include <windows.h>

#include "app/cursor_sampling.h"

namespace tapvane::win32ui {

// The cursor sampling's timer (see CursorSampling for when it runs). It ticks on a thread
// timer, which needs no window and which the message loops of menus and message boxes dispatch
// as well. One sampler per program: the timer's procedure has no context argument.
class CursorSampler {
  public:
    CursorSampler(Form1& form1, platform::Pointer& pointer);
    ~CursorSampler();
    CursorSampler(const CursorSampler&) = delete;
    CursorSampler& operator=(const CursorSampler&) = delete;

    CursorSampling& sampling() { return sampling_; }
    void start() { sampling_.start(); }
    void stop() { sampling_.stop(); }
    bool running() const { return timer_ != 0; }
    void tick() { sampling_.tick(); }

  private:
    static void CALLBACK timerProc(HWND, UINT, UINT_PTR, DWORD);
    void runTimer(bool on);

    UINT_PTR timer_ = 0;
    CursorSampling sampling_;
};

}  // namespace tapvane::win32ui
