#pragma once

// The keyboard mapping as the backend reads it, and the keysyms of the keys it watches and types.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>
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

// How long keycodes lent to characters the keyboard lacks stay lent after the typing, counted
// again from every key that goes down meanwhile. Each change of the keyboard mapping makes
// every client read its keymap again, and a window manager may take long over it: openbox
// spends some 100 ms of processor time on each change (it binds all its keys again), and the
// X server some 15 ms serving it. A click made in that while reaches its window late, so the
// keycodes are not given back right after the keys but once the keyboard has been quiet for
// this long, and the same characters typed again meanwhile need no change at all.
inline constexpr std::chrono::milliseconds kLoanKeep{2000};

// A character a keycode is pointed at: a letter in both cases, as letter keys have it.
struct LentChar {
    KeySym lower = NoSymbol;
    KeySym upper = NoSymbol;  // == lower for keysyms without case
};

// Keycodes pointed at characters the keyboard lacks, so that XTEST can type them, and what
// each had before. With XKB every change is one request: every client that uses XKB (Qt, GTK,
// ...) fetches its whole keymap again on each change it hears of, so one request per keycode
// would keep them busy long enough to read the keys with the old keymap (Qt needed some 50 ms
// for 19 keycodes changed one by one, against 5 ms for one request). Such a request covers the
// keycodes between the lowest and the highest one changed, the keys in between written back
// with what the server has just given for them.
class KeycodeLoans {
  public:
    KeycodeLoans() = default;
    ~KeycodeLoans() = default;
    KeycodeLoans(const KeycodeLoans&) = delete;
    KeycodeLoans& operator=(const KeycodeLoans&) = delete;

    void attach(Display* dpy, bool useXkb) {
        dpy_ = dpy;
        useXkb_ = useXkb;
    }

    bool empty() const { return loans_.empty(); }
    // True when some loan has to go back right after its keys (see lend).
    bool anyShortLoan() const;
    // The keycodes lent now, ascending.
    std::vector<KeyCode> codes() const;
    // The keycode lent to the character with this lower case, 0 if none.
    KeyCode codeOf(KeySym lower) const;

    // Forgets the loans that `map`, read from the server just now, no longer shows: another
    // client has changed those keycodes since, and what they hold now is not the program's to
    // put back.
    void forgetChanged(const KeyboardMap& map);

    // Points keycodes at characters in one change; `map` is the mapping as the server has it.
    // A keycode lent already changes its character and keeps what it had before the first
    // loan. `shortLoan`: the keycodes are ordinary keys of the keyboard, to be given back as
    // soon as the keys typed through them are handled (giveBackShortLoans).
    void lend(const KeyboardMap& map, const std::vector<std::pair<KeyCode, LentChar>>& changes,
              bool shortLoan);

    // Notes keys typed through these keycodes now: a keycode typed through last is reassigned
    // last, and no keycode changes before the keys typed through it have had kRemapSettle.
    void noteTyped(const std::vector<KeyCode>& codes);
    // Of `candidates`, the lent keycode typed through least lately; 0 when none is lent.
    KeyCode leastRecentlyUsed(const std::vector<KeyCode>& candidates) const;

    // Puts back what every lent keycode (or only the short loans) had before, except those
    // another client has changed since, in one change.
    void giveBack();
    void giveBackShortLoans();

  private:
    struct Loan {
        KeyCode code = 0;
        LentChar ch;
        bool shortLoan = false;
        std::uint64_t lastUse = 0;
        std::chrono::steady_clock::time_point typedAt{};
        // What the keycode had before: its core row, or with XKB its key types, group info,
        // width and keysyms.
        std::vector<KeySym> coreRow;
        unsigned char ktIndex[XkbNumKbdGroups] = {};
        unsigned char groupInfo = 0;
        unsigned char width = 0;
        std::vector<KeySym> xkbSyms;
    };
    bool lendThroughXkb(const KeyboardMap& map,
                        const std::vector<std::pair<KeyCode, LentChar>>& changes, bool shortLoan);
    void giveBackWhere(bool onlyShortLoans);
    // Waits until the keys typed through those of `codes` that `loans` holds have had
    // kRemapSettle.
    static void settleBeforeChanging(const std::vector<Loan>& loans,
                                     const std::vector<KeyCode>& codes);
    Loan* find(KeyCode code);

    Display* dpy_ = nullptr;
    bool useXkb_ = false;
    std::vector<Loan> loans_;
    std::uint64_t uses_ = 0;
};

}  // namespace tapvane::platform::x11
