#pragma once

#include <functional>

#include "keyclick/form1.h"
#include "platform/platform.h"

namespace tapvane {

// When the 5 ms hotkey poll (Form1::syskey_Timer) runs. It sleeps while no key is down: after
// each tick it stops once Form1 has no more use for it, and the platform's key-activity report
// wakes it again, so an idle desktop never wakes the program.
//
// The front end owns the timer: `runTimer(true)` starts it, `runTimer(false)` stops it, and
// every expiry calls tick(). A wake ticks at once, inside the key report, so the key that woke
// the poll is read without waiting one period.
class HotkeyPolling {
  public:
    static constexpr int kIntervalMs = 5;

    // Listens for key activity from now on.
    HotkeyPolling(Form1& form1, platform::KeyState& keys, std::function<void(bool)> runTimer);
    // Stops listening; the platform outlives the polling. The timer is the front end's to stop.
    ~HotkeyPolling();
    HotkeyPolling(const HotkeyPolling&) = delete;
    HotkeyPolling& operator=(const HotkeyPolling&) = delete;

    // Runs on each key-activity report before the poll wakes, e.g. for the front end to look at
    // the window in the foreground.
    std::function<void()> onWake;

    // Starts the timer unless it runs already, and ticks at once.
    void wake();
    // One tick, then the timer stops if Form1 wants no more. A tick after the poll stopped (a
    // timer event already on its way) does nothing.
    void tick();
    void stop();
    bool running() const { return running_; }

  private:
    void run(bool on);

    Form1& form1_;
    platform::KeyState& keys_;
    std::function<void(bool)> runTimer_;
    bool running_ = false;
};

}  // namespace tapvane
