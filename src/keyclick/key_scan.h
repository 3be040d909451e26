#pragma once

// The naming half of the hotkey poll: which hotkey the keys held down make with one key of the
// table. The poll reads the keys, answers the presses a name used and runs the click; this
// only names.

#include <string>
#include <string_view>

namespace tapvane {

struct ScannedKey {
    // "Ctrl+Shift+F3", "Ctrl+F3", "Shift+F3" or "F3"; empty while the key is up.
    std::string hotkey;
    // The modifiers the name took in: their presses are answered along with the key's.
    bool ctrl = false;
    bool shift = false;
};

// The hotkey for the table key `keyName` when it is down (keyDown) with Ctrl and Shift as they
// are. Both modifiers down make the Ctrl+Shift name; a key that is up names nothing, whatever
// the modifiers do.
ScannedKey scanKey(std::string_view keyName, bool keyDown, bool ctrlDown, bool shiftDown);

}  // namespace tapvane
