#pragma once

// The one place that picks the desktop backend for the session the program starts in. The front
// end gets a Desktop and never learns which backend it is.

#include <memory>
#include <string>

#include "platform/desktop.h"

namespace tapvane::platform::linux_desktop {

// The session's desktop: the first backend, in order of preference, that the session offers and
// that opens. nullptr when there is none; *whyNot (when given) then holds what to show the user:
// a plain sentence in Chinese, a blank line, and the technical reasons.
std::unique_ptr<Desktop> openDesktop(std::string* whyNot);

}  // namespace tapvane::platform::linux_desktop
