#include "platform/x11/x11_platform.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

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

// Keycodes that may be pointed at other keysyms: those without any keysym and outside the
// modifier map, and those lent already (`lent`, ascending). A keyboard without any such keycode
// lends its highest ordinary keycodes that are not held down, and *ordinary says so: those go
// back right after their keys.
std::vector<KeyCode> spareKeycodes(Display* dpy, const KeyboardMap& map,
                                   const std::vector<KeyCode>& lent, bool* ordinary) {
    *ordinary = false;
    std::vector<bool> modifier(256, false);
    if (XModifierKeymap* mods = XGetModifierMapping(dpy)) {
        for (int i = 0; i < 8 * mods->max_keypermod; ++i) {
            modifier[mods->modifiermap[i]] = true;
        }
        XFreeModifiermap(mods);
    }
    std::vector<KeyCode> spare;
    for (int code = map.minCode; code <= map.maxCode; ++code) {
        if ((map.isEmpty(code) && !modifier[code]) ||
            std::binary_search(lent.begin(), lent.end(), static_cast<KeyCode>(code))) {
            spare.push_back(static_cast<KeyCode>(code));
        }
    }
    if (spare.empty()) {
        *ordinary = true;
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
    // Loans that another client has changed meanwhile are no longer the program's.
    loans.forgetChanged(map);
    XkbStateRec state{};
    XkbGetState(dpy, XkbUseCoreKbd, &state);
    const int group = state.group;
    bool capsLocked = (state.locked_mods & LockMask) != 0;

    Modifiers mods;
    mods.shift = codeInFirstColumn(map, {XK_Shift_L, XK_Shift_R});
    mods.ctrl = codeInFirstColumn(map, {XK_Control_L, XK_Control_R});
    mods.alt = codeInFirstColumn(map, {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R});

    bool ordinary = false;
    const std::vector<KeyCode> spares = spareKeycodes(dpy, map, loans.codes(), &ordinary);
    // Loans of ordinary keys go back right after their keys, and so do all of them when no
    // timer can give them back later.
    const bool shortLoans = ordinary || wakeFd < 0;

    struct Tap {
        KeySym sym = NoSymbol;
        KeyCode code = 0;
        int lent = -1;  // index into the batch's lent characters, or -1: a key of the keyboard
        bool shift = false;
        bool ctrl = false;
        bool alt = false;
    };

    // Strokes go out in batches: each batch needs at most as many characters the keyboard
    // lacks as there are spare keycodes. Characters lent already, by this text or one before
    // it, are typed at once; the others get spare keycodes in one change (free ones first, then
    // those typed through least lately), then a wait, then the keys. A long Chinese text thus
    // costs one change and one wait per batch, and the same text again none.
    std::size_t next = 0;
    while (next < strokes.size()) {
        std::vector<LentChar> wanted;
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
                LentChar ch;
                XConvertCase(tap.sym, &ch.lower, &ch.upper);
                auto it = std::find_if(wanted.begin(), wanted.end(),
                                       [&](const LentChar& w) { return w.lower == ch.lower; });
                if (it == wanted.end()) {
                    if (spares.empty()) {
                        continue;  // no keycode to lend at all: the stroke cannot be typed
                    }
                    if (wanted.size() == spares.size()) {
                        break;  // the next batch takes it
                    }
                    it = wanted.insert(wanted.end(), ch);
                }
                tap.lent = static_cast<int>(it - wanted.begin());
                secondLevel = ch.lower != ch.upper && tap.sym == ch.upper;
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

        // Keycodes for the characters: those lent to them already, else free spare keycodes,
        // else the spare keycodes typed through least lately that this batch does not need.
        std::vector<KeyCode> codes(wanted.size(), 0);
        std::vector<KeyCode> unused = spares;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            codes[i] = loans.codeOf(wanted[i].lower);
            std::erase(unused, codes[i]);
        }
        std::vector<std::pair<KeyCode, LentChar>> changes;
        const std::vector<KeyCode> lentBefore = loans.codes();
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (codes[i] != 0) {
                continue;
            }
            auto free = std::find_if(unused.begin(), unused.end(), [&](KeyCode c) {
                return !std::binary_search(lentBefore.begin(), lentBefore.end(), c);
            });
            codes[i] = free != unused.end() ? *free : loans.leastRecentlyUsed(unused);
            std::erase(unused, codes[i]);
            changes.emplace_back(codes[i], wanted[i]);
        }
        if (!changes.empty()) {
            loans.lend(map, changes, shortLoans);
            XSync(dpy, False);
            const auto lent = std::chrono::steady_clock::now();
            catchUpWithMapping();
            std::this_thread::sleep_until(lent + kRemapSettle);
        }

        for (Tap& tap : taps) {
            if (tap.lent >= 0) {
                tap.code = codes[static_cast<std::size_t>(tap.lent)];
            }
            this->tap(tap.code, tap.shift, tap.ctrl, tap.alt, mods);
        }
        if (codes.empty()) {
            XFlush(dpy);
        } else {
            XSync(dpy, False);  // the keys' wait before a change counts from here
            loans.noteTyped(codes);
        }
        if (loans.anyShortLoan()) {
            XSync(dpy, False);
            loans.giveBackShortLoans();  // waits kRemapSettle after the keys first
            XSync(dpy, False);
        }
    }
    if (!loans.empty()) {
        keepLoans();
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

// ---- lent keycodes given back when the keyboard is quiet ----------------------------------------

void X11Platform::Impl::openWakeFd() {
    loans.attach(dpy, xkbEventBase >= 0);
    wakeFd = epoll_create1(EPOLL_CLOEXEC);
    loanTimer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    epoll_event x{};
    x.events = EPOLLIN;
    x.data.fd = ConnectionNumber(events);
    epoll_event timer{};
    timer.events = EPOLLIN;
    timer.data.fd = loanTimer;
    if (wakeFd < 0 || loanTimer < 0 ||
        epoll_ctl(wakeFd, EPOLL_CTL_ADD, ConnectionNumber(events), &x) != 0 ||
        epoll_ctl(wakeFd, EPOLL_CTL_ADD, loanTimer, &timer) != 0) {
        for (int* fd : {&wakeFd, &loanTimer}) {
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        }
    }
}

void X11Platform::Impl::keepLoans() {
    giveBackAt = std::chrono::steady_clock::now() + kLoanKeep;
    itimerspec at{};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(kLoanKeep).count();
    at.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    at.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    timerfd_settime(loanTimer, 0, &at, nullptr);
}

void X11Platform::Impl::tidyLoans(bool keyWentDown) {
    if (loanTimer < 0) {
        return;
    }
    std::uint64_t expiries = 0;
    const bool expired = read(loanTimer, &expiries, sizeof expiries) == sizeof expiries;
    if (loans.empty()) {
        return;
    }
    // A key down now, or one that went down since, may be a hotkey: its click would wait for
    // every client reading its keymap again.
    if (keyWentDown || live.any()) {
        keepLoans();
        return;
    }
    if (expired && std::chrono::steady_clock::now() >= giveBackAt) {
        loans.giveBack();
        XSync(dpy, False);
        catchUpWithMapping();
    }
}

void X11Platform::Impl::catchUpWithMapping() {
    while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        noteIfMappingChange(ev);
    }
    if (vkTableStale) {
        rebuildVkTable();
    }
}

void X11Platform::Impl::closeLoans() {
    if (dpy != nullptr) {
        loans.giveBack();
        XSync(dpy, False);
    }
    for (int* fd : {&wakeFd, &loanTimer}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

// ---- KeySender ---------------------------------------------------------------------------------

void X11Platform::send(const std::vector<KeyStroke>& strokes) {
    d_->send(strokes);
}

}  // namespace tapvane::platform::x11
