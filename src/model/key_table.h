#pragma once

#include <string>
#include <vector>

namespace tapvane {

// Virtual-key codes the poll looks at besides the table.
namespace vk {
inline constexpr int kShift = 16;
inline constexpr int kCtrl = 17;
inline constexpr int kEsc = 27;
inline constexpr int kPageUp = 33;
inline constexpr int kPageDown = 34;
inline constexpr int kUp = 38;
inline constexpr int kDown = 40;
inline constexpr int kDelete = 46;
inline constexpr int kA = 65;
inline constexpr int kZ = 90;
inline constexpr int kF11 = 122;
inline constexpr int kF12 = 123;
}  // namespace vk

struct KeyEntry {
    int code;
    std::string name;
};

// The hotkey key table, in the order the poll scans it: codes 48 to 90 named by their
// character (58 to 64 included: they name no physical key and simply never report a press),
// F1 to F10, CapsLock, Space, PageUp, PageDown, End, Home and the four arrows. 63 entries.
std::vector<KeyEntry> makeDkey();

}  // namespace tapvane
