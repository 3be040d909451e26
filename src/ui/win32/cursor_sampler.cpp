#include "ui/win32/cursor_sampler.h"

namespace tapvane::win32ui {

namespace {

CursorSampler* gSampler = nullptr;

}  // namespace

CursorSampler::CursorSampler(Form1& form1, platform::Pointer& pointer)
    : form1_(form1), pointer_(pointer) {
    gSampler = this;
}

CursorSampler::~CursorSampler() {
    // The platform outlives the sampler.
    stop();
    if (gSampler == this) {
        gSampler = nullptr;
    }
}

void CursorSampler::start() {
    followsMotion_ = pointer_.onPointerMotion([this] { moved(); });
    form1_.Timer1();
    movedSinceSample_ = false;
    if (!followsMotion_) {
        startTimer();
    }
}

void CursorSampler::stop() {
    if (timer_ != 0) {
        KillTimer(nullptr, timer_);
        timer_ = 0;
    }
    if (followsMotion_) {
        pointer_.onPointerMotion({});
        followsMotion_ = false;
    }
}

void CursorSampler::moved() {
    movedSinceSample_ = true;
    startTimer();
}

void CursorSampler::startTimer() {
    if (timer_ == 0) {
        timer_ = SetTimer(nullptr, 0, kIntervalMs, &CursorSampler::timerProc);
    }
}

void CursorSampler::tick() {
    form1_.Timer1();
    // This sample was taken after every motion reported so far: with none since the previous
    // one, the position is final and the sampler sleeps until the pointer moves again.
    if (followsMotion_ && !movedSinceSample_ && timer_ != 0) {
        KillTimer(nullptr, timer_);
        timer_ = 0;
    }
    movedSinceSample_ = false;
}

void CALLBACK CursorSampler::timerProc(HWND, UINT, UINT_PTR id, DWORD) {
    if (gSampler != nullptr && gSampler->timer_ == id) {
        gSampler->tick();
    }
}

}  // namespace tapvane::win32ui
