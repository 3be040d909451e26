// Typing through the virtual keyboard: a keymap made for the text, uploaded before its keys.
//
// The compositor passes the keymap on to the focused window before the keys that follow it, on
// the same connection and in order, so no key is read with a keymap it was not typed for (on
// X11 the clients' reading of a changed mapping races the keys). The virtual keyboard's
// modifier state is the program's alone: the compositor gives the focused window the state of
// whichever keyboard sent the latest key, so the user's held Ctrl or Shift never reaches the
// typed text.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <variant>

#include "platform/wayland/wayland_internal.h"

namespace tapvane::platform::wayland {

bool WaylandPlatform::Impl::upload(std::vector<KeymapKey> keys) {
    std::string error;
    std::optional<TypingKeymap> made = TypingKeymap::make(xkb, keys, &error);
    if (!made) {
        return false;
    }
    const std::string& text = made->text();
    const int fd = memfd_create("tapvane-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return false;
    }
    // The terminating NUL is part of the keymap as the protocol passes it.
    const std::size_t size = text.size() + 1;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, text.c_str() + written, size - written);
        if (n <= 0) {
            close(fd);
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
    close(fd);  // libwayland has sent a copy of it, or holds one until the flush
    keymap = std::move(made);
    group = 0;  // a new keymap starts in its first group
    return true;
}

void WaylandPlatform::Impl::key(std::uint32_t code, bool down) {
    zwp_virtual_keyboard_v1_key(keyboard, timestamp(), code,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                     : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void WaylandPlatform::Impl::modifiers(std::uint32_t depressed) {
    zwp_virtual_keyboard_v1_modifiers(keyboard, depressed, 0, 0, group);
}

void WaylandPlatform::Impl::send(const std::vector<KeyStroke>& strokes) {
    struct Tap {
        xkb_keysym_t sym = XKB_KEY_NoSymbol;
        bool shift = false;
        bool ctrl = false;
        bool alt = false;
    };
    std::vector<Tap> taps;
    for (const KeyStroke& stroke : strokes) {
        Tap tap{XKB_KEY_NoSymbol, stroke.shift, stroke.ctrl, stroke.alt};
        if (const auto* named = std::get_if<NamedKey>(&stroke.key)) {
            tap.sym = keysymOfNamedKey(*named);
            tap.ctrl = tap.ctrl || *named == NamedKey::Break;
        } else {
            tap.sym = keysymOfChar(std::get<char32_t>(stroke.key));
        }
        if (tap.sym != XKB_KEY_NoSymbol) {
            taps.push_back(tap);
        }
    }

    // Batches of taps whose keys fit in one keymap. A batch whose keys the current keymap has
    // uploads nothing; any other gets a keymap of its keys and as many of the current one's as
    // fit beside them, so that texts typed by turns soon need no upload at all.
    std::size_t next = 0;
    while (next < taps.size()) {
        std::vector<KeymapKey> wanted;
        std::size_t end = next;
        for (; end < taps.size(); ++end) {
            const KeymapKey k = keyOf(taps[end].sym);
            if (std::find(wanted.begin(), wanted.end(), k) != wanted.end()) {
                continue;
            }
            if (wanted.size() == TypingKeymap::kCapacity) {
                break;
            }
            wanted.push_back(k);
        }
        const bool covered =
            keymap && std::all_of(wanted.begin(), wanted.end(),
                                  [&](const KeymapKey& k) { return keymap->has(k); });
        if (!covered) {
            std::vector<KeymapKey> keys = wanted;
            if (keymap) {
                for (const KeymapKey& k : keymap->keys()) {
                    if (keys.size() == TypingKeymap::kCapacity) {
                        break;
                    }
                    if (std::find(keys.begin(), keys.end(), k) == keys.end()) {
                        keys.push_back(k);
                    }
                }
            }
            if (!upload(std::move(keys))) {
                return;
            }
        }
        for (; next < end; ++next) {
            const Tap& tap = taps[next];
            bool shift = false;
            const std::optional<std::uint32_t> code = keymap->keyFor(tap.sym, &shift);
            if (!code) {
                continue;
            }
            shift = shift || tap.shift;
            std::uint32_t mask = 0;
            // Held in the order a person holds them; let go of in the reverse order.
            const std::pair<bool, std::uint32_t> held[] = {
                {tap.ctrl, TypingKeymap::kCtrlKey},
                {tap.alt, TypingKeymap::kAltKey},
                {shift, TypingKeymap::kShiftKey}};
            for (const auto& [on, modifierKey] : held) {
                if (on) {
                    key(modifierKey, true);
                }
            }
            mask |= tap.ctrl ? keymap->ctrlMask() : 0;
            mask |= tap.alt ? keymap->altMask() : 0;
            mask |= shift ? keymap->shiftMask() : 0;
            if (mask != 0) {
                modifiers(mask);
            }
            key(*code, true);
            key(*code, false);
            for (auto it = std::rbegin(held); it != std::rend(held); ++it) {
                if (it->first) {
                    key(it->second, false);
                }
            }
            if (mask != 0) {
                modifiers(0);
            }
            // Each key goes out at once; a long text never fills libwayland's buffer.
            if (!flush()) {
                return;
            }
        }
    }
    flush();
}

void WaylandPlatform::send(const std::vector<KeyStroke>& strokes) {
    d_->send(strokes);
}

void WaylandPlatform::releaseHeldModifiers() {
    // A modifier state equal to the keyboard's present one is no change, and the compositor
    // would not pass it on; switching to the other, identical group is one, and it makes the
    // virtual keyboard the seat's keyboard with no modifier down.
    d_->group ^= 1u;
    d_->modifiers(0);
    d_->flush();
}

void WaylandPlatform::restoreHeldModifiers() {}

}  // namespace tapvane::platform::wayland
