/*
 * Runs the sampling's clock: sampling_ switches the timer through a callback, and timerProc, which
 * gets no context, reaches the sampler through gSampler and passes the tick on.
 */
#include "ui/win32/cursor_sampler.h"

namespace tapvane::win32ui {

namespace {

CursorSampler* gSampler = nullptr;

}  // namespace

CursorSampler::CursorSampler(Form1& form1, platform::Pointer& pointer)
    : sampling_(form1, pointer, [this](bool on) { runTimer(on); }) {
    gSampler = this;
}

CursorSampler::~CursorSampler() {
    sampling_.stop();
    if (gSampler == this) {
        gSampler = nullptr;
    }
}

void CursorSampler::runTimer(bool on) {
    if (on && timer_ == 0) {
        timer_ = SetTimer(nullptr, 0, CursorSampling::kIntervalMs, &CursorSampler::timerProc);
    } else if (!on && timer_ != 0) {
        KillTimer(nullptr, timer_);
        timer_ = 0;
    }
}

void CALLBACK CursorSampler::timerProc(HWND, UINT, UINT_PTR id, DWORD) {
    // KillTimer leaves a tick already queued; its id no longer matches timer_, so it is ignored.
    if (gSampler != nullptr && gSampler->timer_ == id) {
        gSampler->tick();
    }
}

}  // namespace tapvane::win32ui
