#include "ui/qt/front_end.h"

namespace tapvane::qtui {

HotkeyPoll::HotkeyPoll(Form1& form1, platform::KeyState& keys, std::function<void()> beforeWake)
    : form1_(form1), keys_(keys), beforeWake_(std::move(beforeWake)) {
    timer_.setInterval(kIntervalMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    keys_.onKeyActivity([this] {
        if (beforeWake_) {
            beforeWake_();
        }
        wake();
    });
}

HotkeyPoll::~HotkeyPoll() {
    // The platform outlives the poll.
    keys_.onKeyActivity({});
}

void HotkeyPoll::wake() {
    if (timer_.isActive()) {
        return;
    }
    // Read the key that woke the poll at once instead of one period later.
    timer_.start();
    tick();
}

void HotkeyPoll::tick() {
    form1_.syskey_Timer();
    // While no key is down there is nothing to find: sleep until a key goes down somewhere.
    if (!form1_.pollWanted()) {
        timer_.stop();
    }
}

CursorSampler::CursorSampler(Form1& form1, platform::Pointer& pointer)
    : sampling_(form1, pointer, [this](bool on) {
          if (on) {
              timer_.start();
          } else {
              timer_.stop();
          }
      }) {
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
    app_.attach({&main_, &form8_, &form4_, &form5_, &form6_, &form9_});
}

FrontEnd::~FrontEnd() {
    poll_.stop();
    sampler_.stop();
    app_.attach({});
}

void FrontEnd::start() {
    app_.start();
    if (app_.form1.visible() && !app_.form1.closing()) {
        main_.show();
    }
    sampler_.start();
    // Keys may be down already: the first tick finds out, and puts the poll to sleep if not.
    poll_.wake();
}

}  // namespace tapvane::qtui
