#include "ui/qt/front_end.h"

namespace tapvane::qtui {

HotkeyPoll::HotkeyPoll(Form1& form1, platform::KeyState& keys) : form1_(form1), keys_(keys) {
    timer_.setInterval(kIntervalMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    keys_.onKeyActivity([this] { wake(); });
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

FrontEnd::FrontEnd(Application& app, platform::KeyState& keys)
    : app_(app),
      main_(app.form1, app.form3),
      form8_(app.form1.form8()),
      form4_(app.form4),
      form5_(app.form5),
      form6_(app.form6),
      form9_(app.form9),
      poll_(app.form1, keys) {
    app_.attach({&main_, &form8_, &form4_, &form5_, &form6_, &form9_});
    sampler_.setInterval(kCursorSampleMs);
    connect(&sampler_, &QTimer::timeout, this, [this] { app_.form1.Timer1(); });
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
    app_.form1.Timer1();
    sampler_.start();
    // Keys may be down already: the first tick finds out, and puts the poll to sleep if not.
    poll_.wake();
}

}  // namespace tapvane::qtui
