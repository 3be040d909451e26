#pragma once

// The X11 backend as the desktop of a Linux front end (see platform/desktop.h).

#include <memory>
#include <string>

#include "platform/desktop.h"

namespace tapvane::platform::x11 {

// Opens the X11 backend on $DISPLAY (X11Platform::open); nullptr, with the reason in *whyNot
// (when given), where it cannot.
std::unique_ptr<Desktop> openDesktop(std::string* whyNot);

}  // namespace tapvane::platform::x11
