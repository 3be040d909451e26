#include "ui/qt/keep_above.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "ui/qt/own_windows.h"

namespace tapvane::qtui {

namespace {

// Every KeepAbove alive, for anyShownAbove().
std::vector<const KeepAbove*>& instances() {
    static std::vector<const KeepAbove*> all;
    return all;
}

}  // namespace

KeepAbove::KeepAbove(QWidget* window) : QObject(window), window_(window) {
    window_->installEventFilter(this);
    instances().push_back(this);
}

KeepAbove::~KeepAbove() {
    std::erase(instances(), this);
}

bool KeepAbove::anyShownAbove() {
    return std::any_of(instances().begin(), instances().end(),
                       [](const KeepAbove* k) { return k->on_ && k->window_->isVisible(); });
}

void KeepAbove::set(bool on) {
    on_ = on;
    if (platform::OwnWindows* desktop = ownWindows(); desktop && window_->isVisible()) {
        desktop->keepAbove(ownWindow(*window_), on);
    }
}

bool KeepAbove::eventFilter(QObject* watched, QEvent* event) {
    // A spontaneous show is the window coming back from the task bar: it is mapped already
    // and keeps its state.
    if (watched == window_ && event->type() == QEvent::Show && !event->spontaneous()) {
        if (platform::OwnWindows* desktop = ownWindows()) {
            desktop->keepAboveWhenShown(ownWindow(*window_), on_);
        }
    }
    return false;
}

}  // namespace tapvane::qtui
