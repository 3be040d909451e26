#pragma once

// The keymaps the virtual keyboard types through: made for the characters and keys of a text,
// so that each has a key of its own whatever the user's layout is.

#include <xkbcommon/xkbcommon.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/key_sequence.h"

namespace tapvane::platform::wayland {

// The keysym that types a code point: a few control characters are keys of their own,
// printable Latin-1 keysyms are the code points themselves, everything else is a Unicode keysym
// (U+XXXX). XKB_KEY_NoSymbol for control characters no key types.
xkb_keysym_t keysymOfChar(char32_t c);
xkb_keysym_t keysymOfNamedKey(NamedKey key);

// One key of a typing keymap: a letter with two cases has both, the capital on Shift;
// anything else has `upper` == `lower`.
struct KeymapKey {
    xkb_keysym_t lower = XKB_KEY_NoSymbol;
    xkb_keysym_t upper = XKB_KEY_NoSymbol;
    bool operator==(const KeymapKey&) const = default;
};

// The key that types `sym`.
KeymapKey keyOf(xkb_keysym_t sym);

// A keymap with one key for each of its keys, and Shift, Control and Alt. Every key has the
// same symbols in two groups, so that switching between them changes the keyboard's state for
// the compositor without changing what any key types.
class TypingKeymap {
  public:
    // Keycodes 8 to 255, as X clients of the compositor can take them, less the modifiers'.
    static constexpr std::size_t kCapacity = 255 - 9 + 1 - 3;
    // The modifiers' keycodes, where a PC keyboard has its left Shift, Ctrl and Alt (evdev
    // numbering: the keycode less 8).
    static constexpr std::uint32_t kShiftKey = 42;
    static constexpr std::uint32_t kCtrlKey = 29;
    static constexpr std::uint32_t kAltKey = 56;

    // Makes the keymap for `keys` (at most kCapacity, no two alike) with `context`, and gives
    // it as the text the compositor is sent. nullopt, with the reason in *error, when xkbcommon
    // does not take it.
    static std::optional<TypingKeymap> make(xkb_context* context,
                                            const std::vector<KeymapKey>& keys,
                                            std::string* error);

    const std::string& text() const { return text_; }
    const std::vector<KeymapKey>& keys() const { return keys_; }
    // The evdev key code (the keycode less 8) of a key of the keymap, and whether Shift is
    // needed for `sym` on it; nullopt when the keymap has no key for it.
    std::optional<std::uint32_t> keyFor(xkb_keysym_t sym, bool* shift) const;
    bool has(const KeymapKey& key) const;

    std::uint32_t shiftMask() const { return shiftMask_; }
    std::uint32_t ctrlMask() const { return ctrlMask_; }
    std::uint32_t altMask() const { return altMask_; }

  private:
    TypingKeymap() = default;
    std::string text_;
    std::vector<KeymapKey> keys_;
    std::vector<std::uint32_t> codes_;  // evdev key codes, in the order of keys_
    std::uint32_t shiftMask_ = 0;
    std::uint32_t ctrlMask_ = 0;
    std::uint32_t altMask_ = 0;
};

}  // namespace tapvane::platform::wayland
