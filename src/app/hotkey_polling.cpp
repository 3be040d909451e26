#include "app/hotkey_polling.h"

namespace tapvane {

HotkeyPolling::HotkeyPolling(Form1& form1, platform::KeyState& keys,
                             std::function<void(bool)> runTimer)
    : form1_(form1), keys_(keys), runTimer_(std::move(runTimer)) {
    keys_.onKeyActivity([this] {
        if (onWake) {
            onWake();
        }
        wake();
    });
}

HotkeyPolling::~HotkeyPolling() {
    keys_.onKeyActivity({});
}

void HotkeyPolling::wake() {
    if (running_) {
        return;
    }
    run(true);
    // Read the key that woke the poll at once instead of one period later.
    tick();
}

void HotkeyPolling::tick() {
    if (!running_) {
        return;
    }
    form1_.syskey_Timer();
    // While no key is down there is nothing to find: sleep until a key goes down somewhere.
    if (!form1_.pollWanted()) {
        run(false);
    }
}

void HotkeyPolling::stop() {
    run(false);
}

void HotkeyPolling::run(bool on) {
    if (running_ != on) {
        running_ = on;
        runTimer_(on);
    }
}

}  // namespace tapvane
