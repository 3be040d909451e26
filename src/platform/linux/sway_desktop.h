#pragma once

// A Wayland session of sway (or another wlroots compositor that speaks sway's IPC) as the
// desktop of a Linux front end: clicks and typing through the Wayland backend's virtual
// devices, hotkeys through bindings made at run time over sway's IPC.

#include <memory>
#include <string>

#include "platform/desktop.h"

namespace tapvane::platform::linux_desktop {

// Whether the session looks like one: a Wayland display and sway's IPC socket.
bool swayOffered();

// Opens both halves; nullptr, with the reason in *whyNot (when given), where either fails (no
// virtual pointer or keyboard, no IPC socket that answers).
std::unique_ptr<Desktop> openSwayDesktop(std::string* whyNot);

}  // namespace tapvane::platform::linux_desktop
