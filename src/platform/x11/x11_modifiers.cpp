// Letting go of the user's modifiers around a click run, and pressing back those still held.
//
// XTEST events come from the server's own XTEST keyboard. Its release of a key that another
// keyboard holds still lets the key go for every client (the core keyboard follows each of its
// keyboards), while the keyboard the user holds it on keeps it down. When the user lets go
// later, the raw release arrives all the same: that is how a modifier let go meanwhile is told
// from one still held.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/x11/x11_internal.h"

namespace tapvane::platform::x11 {

void X11Platform::Impl::readModifierCodes() {
    modifierCodes.reset();
    XModifierKeymap* map = XGetModifierMapping(dpy);
    if (map == nullptr) {
        return;
    }
    for (int index = 0; index < 8; ++index) {
        if (index == LockMapIndex) {
            continue;  // Caps Lock is a state, not a key held
        }
        for (int k = 0; k < map->max_keypermod; ++k) {
            const KeyCode code = map->modifiermap[index * map->max_keypermod + k];
            if (code == 0) {
                continue;
            }
            const KeySym sym = XkbKeycodeToKeysym(dpy, code, 0, 0);
            if (sym == XK_Num_Lock || sym == XK_Caps_Lock || sym == XK_Scroll_Lock ||
                sym == XK_Shift_Lock) {
                continue;
            }
            modifierCodes.set(code);
        }
    }
    XFreeModifiermap(map);
}

bool X11Platform::Impl::heldForChord(int vk) const {
    for (KeyCode code : codesOfVk[static_cast<std::size_t>(vk)]) {
        if (live.test(code) || (lifted.test(code) && !letGo.test(code))) {
            return true;
        }
    }
    return false;
}

void X11Platform::Impl::noteRelease(KeyCode code) {
    if (ownReleases[code] > 0) {
        --ownReleases[code];
        return;
    }
    // The user's own release.
    letGo.set(code);
    if (pressedBack.test(code)) {
        // Pressed back on the XTEST keyboard while the user held it on another: that one is
        // up now, and so must the XTEST keyboard's be, or its next press of the key would be
        // taken for a repeat and dropped.
        pressedBack.reset(code);
        ++ownReleases[code];
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XFlush(dpy);
    }
}

void X11Platform::releaseHeldModifiers() {
    // `live` is as current as the latest reading and the events since; the poll has just read
    // the keys, so no round trip is needed before the click.
    d_->drainEvents();
    for (std::size_t code = 0; code < d_->modifierCodes.size(); ++code) {
        if (d_->modifierCodes.test(code) && d_->live.test(code) && !d_->lifted.test(code)) {
            d_->lifted.set(code);
            d_->letGo.reset(code);
            ++d_->ownReleases[code];
            XTestFakeKeyEvent(d_->dpy, static_cast<unsigned>(code), False, CurrentTime);
        }
    }
    if (d_->lifted.any()) {
        XFlush(d_->dpy);
    }
}

void X11Platform::restoreHeldModifiers() {
    if (d_->lifted.none()) {
        return;
    }
    // Every raw event up to now, the user's releases among them, is queued once the round trip
    // on the event connection returns.
    XSync(d_->dpy, False);
    XSync(d_->events, False);
    d_->drainEvents();
    for (std::size_t code = 0; code < d_->lifted.size(); ++code) {
        if (d_->lifted.test(code) && !d_->letGo.test(code)) {
            ++d_->ownPresses[code];
            d_->pressedBack.set(code);
            XTestFakeKeyEvent(d_->dpy, static_cast<unsigned>(code), True, CurrentTime);
        }
    }
    d_->lifted.reset();
    d_->letGo.reset();
    XFlush(d_->dpy);
}

}  // namespace tapvane::platform::x11
