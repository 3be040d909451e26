#pragma once

// The keyboard mapping as the backend reads it, and the keysyms of the keys it watches and types.

#include <X11/Xlib.h>

#include <cstddef>
#include <vector>

#include "model/key_sequence.h"

namespace tapvane::platform::x11 {

// The core keyboard mapping: for each keycode a row of keysyms. With XKB the columns are group 1
// levels 1 and 2, group 2 levels 1 and 2, then the higher levels.
struct KeyboardMap {
    int minCode = 0;
    int maxCode = -1;
    int perCode = 0;
    std::vector<KeySym> syms;

    KeySym at(int code, int column) const {
        if (code < minCode || code > maxCode || column < 0 || column >= perCode) {
            return NoSymbol;
        }
        return syms[static_cast<std::size_t>((code - minCode) * perCode + column)];
    }
    const KeySym* row(int code) const {
        return syms.data() + static_cast<std::size_t>((code - minCode) * perCode);
    }
    bool isEmpty(int code) const {
        for (int c = 0; c < perCode; ++c) {
            if (at(code, c) != NoSymbol) {
                return false;
            }
        }
        return true;
    }
};

KeyboardMap readKeyboardMap(Display* dpy);

// The Windows virtual-key code a keysym stands for, 0 for keys the program does not look at.
int virtualKeyOf(KeySym sym);

// The keysym that types a code point: Latin-1 keysyms are the code points themselves, a few
// control characters are keys of their own, everything else uses the Unicode keysym range.
// 0 for control characters no key types.
KeySym keysymOfChar(char32_t c);

KeySym keysymOfNamedKey(NamedKey key);

// True for a keysym with an upper and a lower case.
bool isCasedLetter(KeySym sym);

}  // namespace tapvane::platform::x11
