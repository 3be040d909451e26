#pragma once

// The desktop's operations on the program's windows (platform::OwnWindows), for every window of
// the front end: kept on top, where a window lies on the screen, whose a dialog is. The program
// sets them once at its start from the desktop it runs on; without them (another Qt platform,
// the offscreen tests) the windows keep to what Qt alone knows.

#include "platform/desktop.h"

class QWidget;

namespace tapvane::qtui {

// From now on the windows use `windows`; nullptr to use none.
void useOwnWindows(platform::OwnWindows* windows);
// The operations set, or nullptr.
platform::OwnWindows* ownWindows();

// The top-level `window` as the desktop knows it; makes its native window if it has none yet.
platform::OwnWindow ownWindow(QWidget& window);

}  // namespace tapvane::qtui
