#pragma once

#include <functional>

#include "keyclick/form1.h"
#include "platform/platform.h"

namespace tapvane {

// When the 100 ms cursor sample (Form1::Timer1) behind the position label and the captures
// runs. Where the platform reports pointer motion it runs only while the pointer moves, and one
// tick more to catch the final position, so an idle desktop never wakes the program; elsewhere
// it runs all the time.
//
// The front end owns the timer: `runTimer(true)` starts it (a running timer keeps running),
// `runTimer(false)` stops it, and every expiry calls tick().
class CursorSampling {
  public:
    static constexpr int kIntervalMs = 100;

    CursorSampling(Form1& form1, platform::Pointer& pointer, std::function<void(bool)> runTimer);
    // Stops listening for motion; the platform outlives the sampling.
    ~CursorSampling();
    CursorSampling(const CursorSampling&) = delete;
    CursorSampling& operator=(const CursorSampling&) = delete;

    // The first sample, then the timer as the platform allows.
    void start();
    // No more samples: the timer stops and motion is no longer followed.
    void stop();
    void tick();
    bool running() const { return running_; }
    bool followsMotion() const { return followsMotion_; }

  private:
    void moved();
    void run(bool on);

    Form1& form1_;
    platform::Pointer& pointer_;
    std::function<void(bool)> runTimer_;
    bool running_ = false;
    bool followsMotion_ = false;
    bool movedSinceSample_ = false;
};

}  // namespace tapvane
