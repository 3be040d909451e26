#include "help/form9.h"

#include "model/version.h"

namespace tapvane {

void Form9::open() {
    open_ = true;
    timerEnabled_ = true;
    if (view_) {
        view_->refresh();
        view_->show();
        view_->setTopmost(true);
    }
}

void Form9::timer1() {
    // A tick that arrives after the hint was closed otherwise is ignored.
    if (timerEnabled_) {
        close();
    }
}

std::string Form9::versionCaption() const {
    return kVersionPrefix + versionText();
}

void Form9::close() {
    timerEnabled_ = false;
    if (!open_) {
        return;
    }
    open_ = false;
    if (view_) {
        view_->hide();
    }
}

}  // namespace tapvane
