#include "platform/x11/x11_platform.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "platform/x11/x11_internal.h"

namespace tapvane::platform::x11 {

namespace {

// Where a keysym sits on the keyboard in the active group, and whether Shift reaches it.
struct Placement {
    KeyCode code = 0;
    bool shift = false;
};

std::optional<Placement> findPlacement(const KeyboardMap& map, KeySym sym, int group,
                                       const std::vector<KeyCode>& excluded) {
    // Groups beyond the second have no fixed columns in the core mapping; such keys are typed
    // through a spare keycode, which has one group and therefore works in any group.
    if (group > 1) {
        return std::nullopt;
    }
    const int base = group * 2;
    for (int level = 0; level < 2; ++level) {
        for (int code = map.minCode; code <= map.maxCode; ++code) {
            if (map.at(code, base + level) != sym ||
                std::find(excluded.begin(), excluded.end(), code) != excluded.end()) {
                continue;
            }
            return Placement{static_cast<KeyCode>(code), level == 1};
        }
    }
    return std::nullopt;
}

// Keycodes that may be pointed at other keysyms for a moment: those without any keysym and
// outside the modifier map. A keyboard without any such keycode lends its highest ordinary
// keycodes that are not held down.
std::vector<KeyCode> spareKeycodes(Display* dpy, const KeyboardMap& map) {
    std::vector<bool> modifier(256, false);
    if (XModifierKeymap* mods = XGetModifierMapping(dpy)) {
        for (int i = 0; i < 8 * mods->max_keypermod; ++i) {
            modifier[mods->modifiermap[i]] = true;
        }
        XFreeModifiermap(mods);
    }
    std::vector<KeyCode> spare;
    for (int code = map.minCode; code <= map.maxCode; ++code) {
        if (map.isEmpty(code) && !modifier[code]) {
            spare.push_back(static_cast<KeyCode>(code));
        }
    }
    if (spare.empty()) {
        char down[32] = {};
        XQueryKeymap(dpy, down);
        for (int code = map.maxCode; code >= map.minCode && spare.size() < 4; --code) {
            if (!modifier[code] && !((down[code / 8] >> (code % 8)) & 1)) {
                spare.push_back(static_cast<KeyCode>(code));
            }
        }
    }
    return spare;
}

// A character pointed at a spare keycode for the time of one batch of strokes.
struct Lent {
    KeySym lower;
    KeySym upper;  // == lower for keysyms without case
    KeyCode code;
};

// Points spare keycodes at keysyms and, on giveBack() or at the latest on destruction, puts back
// exactly what was there. With XKB all keycodes of a batch change in one request: every client
// that uses XKB (Qt, GTK, ...) fetches its whole keymap again on each change it hears of, so one
// request per keycode would keep them busy long enough to read the keys with the old keymap
// (Qt needed some 50 ms for 19 keycodes changed one by one, against 5 ms for one request).
// The request covers the keycodes between the lowest and highest lent one, the keys in between
// written back with what the server just gave for them.
class KeycodeLoan {
  public:
    KeycodeLoan(Display* dpy, bool useXkb, const KeyboardMap& map)
        : dpy_(dpy), useXkb_(useXkb), map_(map) {}
    ~KeycodeLoan() { giveBack(); }
    KeycodeLoan(const KeycodeLoan&) = delete;
    KeycodeLoan& operator=(const KeycodeLoan&) = delete;

    void lend(const std::vector<Lent>& keys) {
        lent_ = keys;
        if (keys.empty() || (useXkb_ && lendThroughXkb())) {
            return;
        }
        std::vector<KeySym> row(static_cast<std::size_t>(map_.perCode), NoSymbol);
        for (const Lent& k : keys) {
            row[0] = k.lower;
            if (row.size() > 1) {
                row[1] = k.upper != k.lower ? k.upper : NoSymbol;
            }
            XChangeKeyboardMapping(dpy_, k.code, map_.perCode, row.data(), 1);
        }
    }

    void giveBack() {
        if (lent_.empty()) {
            return;
        }
        if (original_ != nullptr) {
            XkbChangeMap(dpy_, original_, &range_);
            XkbFreeKeyboard(original_, 0, True);
            original_ = nullptr;
        } else {
            for (const Lent& k : lent_) {
                XChangeKeyboardMapping(dpy_, k.code, map_.perCode,
                                       const_cast<KeySym*>(map_.row(k.code)), 1);
            }
        }
        lent_.clear();
    }

  private:
    bool lendThroughXkb() {
        const unsigned int parts = XkbKeyTypesMask | XkbKeySymsMask;
        original_ = XkbGetMap(dpy_, parts, XkbUseCoreKbd);
        XkbDescPtr changed = XkbGetMap(dpy_, parts, XkbUseCoreKbd);
        if (original_ == nullptr || changed == nullptr) {
            for (XkbDescPtr desc : {original_, changed}) {
                if (desc != nullptr) {
                    XkbFreeKeyboard(desc, 0, True);
                }
            }
            original_ = nullptr;
            return false;
        }
        int lowest = 255;
        int highest = 0;
        for (const Lent& k : lent_) {
            lowest = std::min<int>(lowest, k.code);
            highest = std::max<int>(highest, k.code);
            // A cased letter gets the alphabetic key type, on which Caps Lock works the way it
            // does on letter keys; with the letter on one level only, Xlib clients capitalise
            // it under Caps Lock whatever Shift does.
            const bool cased = k.lower != k.upper;
            int types[XkbNumKbdGroups] = {cased ? XkbAlphabeticIndex : XkbOneLevelIndex};
            if (XkbChangeTypesOfKey(changed, k.code, 1, XkbGroup1Mask, types, nullptr) == Success) {
                KeySym* syms = XkbKeySymsPtr(changed, k.code);
                syms[0] = k.lower;
                if (cased) {
                    syms[1] = k.upper;
                }
            }
        }
        range_ = {};
        range_.changed = XkbKeySymsMask;
        range_.first_key_sym = static_cast<KeyCode>(lowest);
        range_.num_key_syms = static_cast<unsigned char>(highest - lowest + 1);
        XkbChangeMap(dpy_, changed, &range_);
        XkbFreeKeyboard(changed, 0, True);
        return true;
    }

    Display* dpy_;
    bool useXkb_;
    const KeyboardMap& map_;
    std::vector<Lent> lent_;
    XkbDescPtr original_ = nullptr;
    XkbMapChangesRec range_{};
};

}  // namespace

KeyCode X11Platform::Impl::codeInFirstColumn(const KeyboardMap& map,
                                             std::initializer_list<KeySym> syms) {
    for (KeySym sym : syms) {
        for (int code = map.minCode; code <= map.maxCode; ++code) {
            if (map.at(code, 0) == sym) {
                return static_cast<KeyCode>(code);
            }
        }
    }
    return 0;
}

void X11Platform::Impl::tap(KeyCode code, bool shift, bool ctrl, bool alt, const Modifiers& mods) {
    const KeyCode held[] = {ctrl ? mods.ctrl : KeyCode{0}, alt ? mods.alt : KeyCode{0},
                            shift ? mods.shift : KeyCode{0}};
    for (KeyCode m : held) {
        if (m != 0) {
            ++ownPresses[m];
            XTestFakeKeyEvent(dpy, m, True, CurrentTime);
        }
    }
    ++ownPresses[code];
    ++ownReleases[code];
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    for (auto it = std::rbegin(held); it != std::rend(held); ++it) {
        if (*it != 0) {
            ++ownReleases[*it];
            XTestFakeKeyEvent(dpy, *it, False, CurrentTime);
        }
    }
}

void X11Platform::Impl::send(const std::vector<KeyStroke>& strokes) {
    if (strokes.empty()) {
        return;
    }
    const KeyboardMap map = readKeyboardMap(dpy);
    if (map.perCode == 0) {
        return;
    }
    XkbStateRec state{};
    XkbGetState(dpy, XkbUseCoreKbd, &state);
    const int group = state.group;
    bool capsLocked = (state.locked_mods & LockMask) != 0;

    Modifiers mods;
    mods.shift = codeInFirstColumn(map, {XK_Shift_L, XK_Shift_R});
    mods.ctrl = codeInFirstColumn(map, {XK_Control_L, XK_Control_R});
    mods.alt = codeInFirstColumn(map, {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R});

    const std::vector<KeyCode> spares = spareKeycodes(dpy, map);

    struct Tap {
        KeySym sym = NoSymbol;
        KeyCode code = 0;
        bool shift = false;
        bool ctrl = false;
        bool alt = false;
    };

    // Strokes go out in batches: each batch points as many spare keycodes as it needs (at most
    // all of them) at characters the keyboard lacks, waits once, types, waits once and puts
    // the keycodes back. A long Chinese text thus costs two waits per batch, not per character.
    std::size_t next = 0;
    while (next < strokes.size()) {
        std::vector<Lent> borrowed;
        std::vector<Tap> taps;
        for (; next < strokes.size(); ++next) {
            const KeyStroke& stroke = strokes[next];
            Tap tap;
            tap.ctrl = stroke.ctrl;
            tap.alt = stroke.alt;
            tap.shift = stroke.shift;
            if (const auto* named = std::get_if<NamedKey>(&stroke.key)) {
                tap.sym = keysymOfNamedKey(*named);
                tap.ctrl = tap.ctrl || *named == NamedKey::Break;
            } else {
                tap.sym = keysymOfChar(std::get<char32_t>(stroke.key));
            }
            if (tap.sym == NoSymbol) {
                continue;
            }
            bool secondLevel = false;
            if (auto placed = findPlacement(map, tap.sym, group, spares)) {
                tap.code = placed->code;
                secondLevel = placed->shift;
            } else {
                // A borrowed keycode gets a letter in both cases, as letter keys have it.
                KeySym lower = NoSymbol;
                KeySym upper = NoSymbol;
                XConvertCase(tap.sym, &lower, &upper);
                auto it = std::find_if(borrowed.begin(), borrowed.end(),
                                       [&](const Lent& b) { return b.lower == lower; });
                if (it != borrowed.end()) {
                    tap.code = it->code;
                } else if (borrowed.size() < spares.size()) {
                    tap.code = spares[borrowed.size()];
                    borrowed.push_back({lower, upper, tap.code});
                } else if (!borrowed.empty()) {
                    break;  // the next batch takes it
                } else {
                    continue;  // no keycode to lend at all: the stroke cannot be typed
                }
                secondLevel = lower != upper && tap.sym == upper;
            }
            if (capsLocked && isCasedLetter(tap.sym)) {
                secondLevel = !secondLevel;
            }
            tap.shift = tap.shift || secondLevel;
            if (tap.sym == XK_Caps_Lock) {
                capsLocked = !capsLocked;  // for the letters after it
            }
            taps.push_back(tap);
        }

        KeycodeLoan loan(dpy, xkbEventBase >= 0, map);
        if (!borrowed.empty()) {
            loan.lend(borrowed);
            XSync(dpy, False);
            std::this_thread::sleep_for(kRemapSettle);
        }

        for (const Tap& tap : taps) {
            this->tap(tap.code, tap.shift, tap.ctrl, tap.alt, mods);
        }

        if (borrowed.empty()) {
            XFlush(dpy);
            continue;
        }
        XSync(dpy, False);
        std::this_thread::sleep_for(kRemapSettle);
        loan.giveBack();
        XSync(dpy, False);
    }
    // The server has made the keys once the first connection is synced; a round trip on the
    // event connection then brings every raw press they caused, and none is left to be taken
    // for the user's.
    XSync(dpy, False);
    XSync(events, False);
    drainEvents();
    ownPresses.fill(0);
    ownReleases.fill(0);
}

// ---- KeySender ---------------------------------------------------------------------------------

void X11Platform::send(const std::vector<KeyStroke>& strokes) {
    d_->send(strokes);
}

}  // namespace tapvane::platform::x11
