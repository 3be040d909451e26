#pragma once

// Windows virtual key codes, as the core names keys, to the XKB key names sway's bindsym takes.

#include <string>

#include "platform/platform.h"

namespace tapvane::platform::sway {

// The XKB key name of the virtual key ("F3", "a", "5", "Prior"), or "" for a code that names
// no key a binding can take (the modifiers themselves included).
std::string xkbKeyName(int vk);

// The key combo of a chord for bindsym ("Ctrl+Shift+F3"), or "" when its key has no name.
std::string keyCombo(const Chord& chord);

}  // namespace tapvane::platform::sway
