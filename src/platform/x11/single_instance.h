#pragma once

// The one-program guard under the name it had when it lived with the X11 backend, for the code
// that still uses that name. It belongs to no window system: see platform/linux/single_instance.h.

#include "platform/linux/single_instance.h"

namespace tapvane::platform::x11 {

using linux_desktop::SingleInstance;

}  // namespace tapvane::platform::x11
