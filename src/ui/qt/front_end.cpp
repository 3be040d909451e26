/*
 * Ties the core's polling and sampling policies to Qt timers: a policy switches its timer through
 * a callback, and each timeout calls the policy's tick(). FrontEnd builds the views and attaches
 * them to the application.
 */
#include "ui/qt/front_end.h"

#include <functional>

namespace tapvane::qtui {

namespace {

// Starts or stops the timer as a core policy asks.
std::function<void(bool)> switchOf(QTimer& timer) {
    // Holds the timer by reference, so the timer must outlive the policy; both owners declare
    // timer_ before it.
    return [&timer](bool on) {
        if (on) {
            timer.start();
        } else {
            timer.stop();
        }
    };
}

}  // namespace

HotkeyPoll::HotkeyPoll(Form1& form1, platform::KeyState& keys)
    : polling_(form1, keys, switchOf(timer_)) {
    timer_.setInterval(HotkeyPolling::kIntervalMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { polling_.tick(); });
}

CursorSampler::CursorSampler(Form1& form1, platform::Pointer& pointer)
    : sampling_(form1, pointer, switchOf(timer_)) {
    timer_.setInterval(CursorSampling::kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { sampling_.tick(); });
}

FrontEnd::FrontEnd(Application& app, platform::KeyState& keys, platform::Pointer& pointer)
    : app_(app),
      main_(app.form1, app.form3),
      form8_(app.form1.form8()),
      form4_(app.form4),
      form5_(app.form5),
      form6_(app.form6),
      form9_(app.form9),
      sampler_(app.form1, pointer),
      poll_(app.form1, keys) {
    form8_.setOwner(&main_);
    app_.attach({&main_, &form8_, &form4_, &form5_, &form6_, &form9_});
}

FrontEnd::~FrontEnd() {
    // Both policies stop before the views are detached, and the views themselves are destroyed
    // only after this body.
    poll_.stop();
    sampler_.stop();
    app_.attach({});
}

}  // namespace tapvane::qtui
