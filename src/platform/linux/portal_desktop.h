#pragma once

// A Wayland desktop that is not a wlroots one (KDE Plasma, GNOME) as the desktop of a Linux
// front end, through the desktop portals: hotkeys through GlobalShortcuts, clicks and keys
// through RemoteDesktop.

#include <memory>
#include <string>

#include "platform/desktop.h"

namespace tapvane::platform::linux_desktop {

// Whether the session looks like one: a Wayland display and a session bus.
bool portalOffered();

// Opens the portal session's halves; nullptr, with *whyNot left empty (the session is not one
// for this backend), where there is no session bus or its portal lacks GlobalShortcuts or
// RemoteDesktop (GNOME before 48: XWayland serves instead).
std::unique_ptr<Desktop> openPortalDesktop(std::string* whyNot);

}  // namespace tapvane::platform::linux_desktop
