#pragma once

// GNOME before 48 on Wayland, without XWayland: its portal offers RemoteDesktop but no
// GlobalShortcuts. Clicks and keys go through RemoteDesktop as on the other portal desktops (the
// consent asked at the start). The hotkeys are GNOME custom shortcuts that run the program with
// --press, written while the program runs once the user agreed (asked at every start), and
// taken away when it ends.

#include <memory>
#include <string>

#include "platform/desktop.h"

namespace tapvane::platform::linux_desktop {

// Whether the session may be one: a Wayland display, a session bus, and no X display (where
// there is one, XWayland's hotkeys and clicks reach X11 programs at least).
bool gnomeOffered();

// nullptr, with *whyNot left empty (the session is not one for this backend), where the portal
// offers GlobalShortcuts (the portal desktop's) or no RemoteDesktop.
std::unique_ptr<Desktop> openGnomeDesktop(std::string* whyNot);

}  // namespace tapvane::platform::linux_desktop
