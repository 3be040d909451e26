#include "app/cursor_sampling.h"

namespace tapvane {

CursorSampling::CursorSampling(Form1& form1, platform::Pointer& pointer,
                               std::function<void(bool)> runTimer)
    : form1_(form1), pointer_(pointer), runTimer_(std::move(runTimer)) {}

CursorSampling::~CursorSampling() {
    if (followsMotion_) {
        pointer_.onPointerMotion({});
    }
}

void CursorSampling::start() {
    followsMotion_ = pointer_.onPointerMotion([this] { moved(); });
    form1_.Timer1();
    movedSinceSample_ = false;
    if (!followsMotion_) {
        run(true);
    }
}

void CursorSampling::stop() {
    run(false);
    if (followsMotion_) {
        pointer_.onPointerMotion({});
        followsMotion_ = false;
    }
}

void CursorSampling::moved() {
    movedSinceSample_ = true;
    run(true);
}

void CursorSampling::tick() {
    form1_.Timer1();
    // This sample was taken after every motion reported so far: with none since the previous
    // one, the position is final and the timer sleeps until the pointer moves again.
    if (followsMotion_ && !movedSinceSample_) {
        run(false);
    }
    movedSinceSample_ = false;
}

void CursorSampling::run(bool on) {
    if (running_ != on) {
        running_ = on;
        runTimer_(on);
    }
}

}  // namespace tapvane
