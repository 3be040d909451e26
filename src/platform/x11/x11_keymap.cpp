/*
 * Reads the keyboard mapping, translates characters, named keys and virtual-key codes to or from
 * keysyms, and points keycodes at characters the keyboard lacks. A loan starts in lend, which
 * saves what the keycode held, is stamped by noteTyped when keys go through it, and ends when
 * giveBackWhere restores the saved contents or forgetChanged drops it. Lending and giving back
 * both wait first until recently typed keys have settled, then go through XKB if it is in use and
 * its map can be read, and through core requests otherwise. The class takes no lock, so its calls
 * must not overlap.
 */
#include "platform/x11/x11_keymap.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <iterator>
#include <thread>

#include "platform/x11/x11_platform.h"

namespace tapvane::platform::x11 {

// Copies the server's table into the map. With keycodes 8 to 255 and 7 columns it holds 248 * 7 =
// 1736 keysyms, and the row of keycode 38 starts at (38 - 8) * 7 = 210.
KeyboardMap readKeyboardMap(Display* dpy) {
    KeyboardMap map;
    XDisplayKeycodes(dpy, &map.minCode, &map.maxCode);
    const int count = map.maxCode - map.minCode + 1;
    if (count <= 0) {
        return map;
    }
    KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(map.minCode), count, &map.perCode);
    // Leaves an empty range, so that at() answers NoSymbol for every keycode. row() checks no
    // range and must not be used on such a map.
    if (syms == nullptr) {
        map.perCode = 0;
        map.maxCode = map.minCode - 1;
        return map;
    }
    map.syms.assign(syms, syms + static_cast<std::size_t>(count) * map.perCode);
    XFree(syms);
    return map;
}

int virtualKeyOf(KeySym sym) {
    // Both cases fold onto the capital's code: XK_c and XK_C both give 67.
    if (sym >= XK_a && sym <= XK_z) {
        return 'A' + static_cast<int>(sym - XK_a);
    }
    // These keysyms equal their ASCII codes, which are the virtual-key codes too: XK_5 gives 53.
    if ((sym >= XK_A && sym <= XK_Z) || (sym >= XK_0 && sym <= XK_9)) {
        return static_cast<int>(sym);
    }
    // The function keysyms are consecutive, so XK_F5 gives 112 + 4 = 116 and XK_F24 gives 135.
    if (sym >= XK_F1 && sym <= XK_F24) {
        return 112 + static_cast<int>(sym - XK_F1);
    }
    // Left and right modifiers share one code, so a caller cannot tell them apart by it.
    // XK_ISO_Left_Tab is what many layouts put on Tab with Shift. Keypad keysyms such as
    // XK_KP_Enter are not listed and give 0.
    switch (sym) {
        case XK_BackSpace:
            return 8;
        case XK_Tab:
        case XK_ISO_Left_Tab:
            return 9;
        case XK_Return:
            return 13;
        case XK_Shift_L:
        case XK_Shift_R:
            return 16;
        case XK_Control_L:
        case XK_Control_R:
            return 17;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R:
            return 18;
        case XK_Caps_Lock:
            return 20;
        case XK_Escape:
            return 27;
        case XK_space:
            return 32;
        case XK_Prior:
            return 33;
        case XK_Next:
            return 34;
        case XK_End:
            return 35;
        case XK_Home:
            return 36;
        case XK_Left:
            return 37;
        case XK_Up:
            return 38;
        case XK_Right:
            return 39;
        case XK_Down:
            return 40;
        case XK_Insert:
            return 45;
        case XK_Delete:
            return 46;
        default:
            return 0;
    }
}

KeySym keysymOfChar(char32_t c) {
    switch (c) {
        case U'\n':
        case U'\r':
            return XK_Return;
        case U'\t':
            return XK_Tab;
        case U'\b':
            return XK_BackSpace;
        case 0x1b:
            return XK_Escape;
        case 0x7f:
            return XK_Delete;
        default:
            break;
    }
    // The two printable Latin-1 ranges: U+00E9 gives 0xe9.
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) {
        return c;
    }
    // Has to come before the Unicode range below, which would otherwise turn the remaining control
    // characters into keysyms.
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c > 0x10ffff) {
        return 0;
    }
    // For example, U+20AC gives 0x010020ac.
    return 0x01000000 + c;
}

KeySym keysymOfNamedKey(NamedKey key) {
    // A positive number n means function key n, hence the offset of n - 1 from XK_F1.
    if (const int f = functionKeyNumber(key); f > 0) {
        return XK_F1 + (f - 1);
    }
    switch (key) {
        case NamedKey::Enter:
            return XK_Return;
        case NamedKey::Tab:
            return XK_Tab;
        case NamedKey::Escape:
            return XK_Escape;
        case NamedKey::Backspace:
            return XK_BackSpace;
        case NamedKey::Delete:
            return XK_Delete;
        case NamedKey::Insert:
            return XK_Insert;
        case NamedKey::Home:
            return XK_Home;
        case NamedKey::End:
            return XK_End;
        case NamedKey::PageUp:
            return XK_Prior;
        case NamedKey::PageDown:
            return XK_Next;
        case NamedKey::Up:
            return XK_Up;
        case NamedKey::Down:
            return XK_Down;
        case NamedKey::Left:
            return XK_Left;
        case NamedKey::Right:
            return XK_Right;
        case NamedKey::CapsLock:
            return XK_Caps_Lock;
        case NamedKey::NumLock:
            return XK_Num_Lock;
        case NamedKey::ScrollLock:
            return XK_Scroll_Lock;
        case NamedKey::Break:
            // Break is Ctrl+Pause on a PC keyboard; the caller adds the Ctrl.
            return XK_Pause;
        case NamedKey::PrintScreen:
            return XK_Print;
        case NamedKey::Help:
            return XK_Help;
        case NamedKey::KeypadAdd:
            return XK_KP_Add;
        case NamedKey::KeypadSubtract:
            return XK_KP_Subtract;
        case NamedKey::KeypadMultiply:
            return XK_KP_Multiply;
        case NamedKey::KeypadDivide:
            return XK_KP_Divide;
        default:  // the function keys, taken above
            break;
    }
    return 0;
}

// XConvertCase returns the same keysym twice for one without case: XK_a gives a and A, XK_1 gives
// 1 and 1.
bool isCasedLetter(KeySym sym) {
    KeySym lower = NoSymbol;
    KeySym upper = NoSymbol;
    XConvertCase(sym, &lower, &upper);
    return lower != upper;
}

}  // namespace tapvane::platform::x11

// ---- KeycodeLoans -------------------------------------------------------------------------------

namespace tapvane::platform::x11 {

bool KeycodeLoans::anyShortLoan() const {
    return std::any_of(loans_.begin(), loans_.end(), [](const Loan& l) { return l.shortLoan; });
}

std::vector<KeyCode> KeycodeLoans::codes() const {
    std::vector<KeyCode> out;
    for (const Loan& l : loans_) {
        out.push_back(l.code);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Compares the lower case only, so a loan for a letter pair is not found by its capital.
KeyCode KeycodeLoans::codeOf(KeySym lower) const {
    for (const Loan& l : loans_) {
        if (l.ch.lower == lower) {
            return l.code;
        }
    }
    return 0;
}

KeycodeLoans::Loan* KeycodeLoans::find(KeyCode code) {
    for (Loan& l : loans_) {
        if (l.code == code) {
            return &l;
        }
    }
    return nullptr;
}

// The second column counts only for cased letters; for other characters a loan is kept whatever
// that column shows.
void KeycodeLoans::forgetChanged(const KeyboardMap& map) {
    std::erase_if(loans_, [&](const Loan& l) {
        return map.at(l.code, 0) != l.ch.lower ||
               (l.ch.upper != l.ch.lower && map.at(l.code, 1) != l.ch.upper);
    });
}

// The counter rises once per call, so keycodes typed together get the same rank. Codes that are
// not lent are skipped.
void KeycodeLoans::noteTyped(const std::vector<KeyCode>& codes) {
    ++uses_;
    const auto now = std::chrono::steady_clock::now();
    for (KeyCode code : codes) {
        if (Loan* l = find(code)) {
            l->lastUse = uses_;
            l->typedAt = now;
        }
    }
}

// A loan never typed through has lastUse 0 and is chosen before any that was, since noteTyped
// counts from 1. On a tie the loan nearer the front of the list wins.
KeyCode KeycodeLoans::leastRecentlyUsed(const std::vector<KeyCode>& candidates) const {
    const Loan* best = nullptr;
    for (const Loan& l : loans_) {
        if (std::find(candidates.begin(), candidates.end(), l.code) != candidates.end() &&
            (best == nullptr || l.lastUse < best->lastUse)) {
            best = &l;
        }
    }
    return best != nullptr ? best->code : KeyCode{0};
}

void KeycodeLoans::settleBeforeChanging(const std::vector<Loan>& loans,
                                        const std::vector<KeyCode>& codes) {
    // A client still busy with those keys looks the keymap up when it handles them: changed
    // meanwhile, the keycode gives it another character or none.
    std::chrono::steady_clock::time_point until{};
    // Takes the latest end, not the sum: for keys typed 10 ms apart only the later one decides.
    // With no match `until` stays at the clock's epoch and the sleep returns at once.
    for (const Loan& l : loans) {
        if (std::find(codes.begin(), codes.end(), l.code) != codes.end()) {
            until = std::max(until, l.typedAt + kRemapSettle);
        }
    }
    std::this_thread::sleep_until(until);
}

// The keycodes must lie inside `map`, which needs at least one column, because row() and row[0]
// are used unchecked. When XKB gives no map, lendThroughXkb returns before it has touched any
// loan, so the core path starts from the same state.
void KeycodeLoans::lend(const KeyboardMap& map,
                        const std::vector<std::pair<KeyCode, LentChar>>& changes, bool shortLoan) {
    if (changes.empty()) {
        return;
    }
    std::vector<KeyCode> codes;
    for (const auto& change : changes) {
        codes.push_back(change.first);
    }
    settleBeforeChanging(loans_, codes);
    if (useXkb_ && lendThroughXkb(map, changes, shortLoan)) {
        return;
    }
    std::vector<KeySym> row(static_cast<std::size_t>(map.perCode), NoSymbol);
    for (const auto& [code, ch] : changes) {
        Loan* l = find(code);
        // Looked up afresh for each change, because push_back may move the loans and leave an
        // older pointer dangling. The old row is saved only here, so lending the keycode again
        // does not overwrite it.
        if (l == nullptr) {
            loans_.push_back(Loan{});
            l = &loans_.back();
            l->code = code;
            l->coreRow.assign(map.row(code), map.row(code) + map.perCode);
        }
        l->ch = ch;
        l->shortLoan = shortLoan;
        row[0] = ch.lower;
        // The row is reused for the next change, so the second column is cleared for a character
        // without case; otherwise the capital of the letter before it would stay there.
        if (row.size() > 1) {
            row[1] = ch.upper != ch.lower ? ch.upper : NoSymbol;
        }
        XChangeKeyboardMapping(dpy_, code, map.perCode, row.data(), 1);
    }
}

bool KeycodeLoans::lendThroughXkb(const KeyboardMap& map,
                                  const std::vector<std::pair<KeyCode, LentChar>>& changes,
                                  bool shortLoan) {
    // The key types are needed beside the keysyms because XkbChangeTypesOfKey works out the key's
    // new width from them.
    const unsigned int parts = XkbKeyTypesMask | XkbKeySymsMask;
    XkbDescPtr desc = XkbGetMap(dpy_, parts, XkbUseCoreKbd);
    if (desc == nullptr) {
        return false;
    }
    // Starts inverted so that the first change sets both ends. Changes to keycodes 200 and 97 give
    // the range 97 to 200, which is 104 keys.
    int lowest = 255;
    int highest = 0;
    for (const auto& [code, ch] : changes) {
        Loan* l = find(code);
        if (l == nullptr) {
            loans_.push_back(Loan{});
            l = &loans_.back();
            l->code = code;
            // Saved although XKB is in use: giveBackWhere falls back to the core row when it
            // cannot read the XKB map later.
            l->coreRow.assign(map.row(code), map.row(code) + map.perCode);
            // Has to be copied before XkbChangeTypesOfKey below, which rewrites this record in the
            // local description.
            const XkbSymMapRec& before = desc->map->key_sym_map[code];
            std::copy(std::begin(before.kt_index), std::end(before.kt_index), l->ktIndex);
            l->groupInfo = before.group_info;
            l->width = before.width;
            const KeySym* syms = XkbKeySymsPtr(desc, code);
            l->xkbSyms.assign(syms, syms + XkbKeyNumSyms(desc, code));
        }
        l->ch = ch;
        l->shortLoan = shortLoan;
        lowest = std::min<int>(lowest, code);
        highest = std::max<int>(highest, code);
        // A cased letter gets the alphabetic key type, on which Caps Lock works the way it
        // does on letter keys; with the letter on one level only, Xlib clients capitalise it
        // under Caps Lock whatever Shift does.
        const bool cased = ch.lower != ch.upper;
        int types[XkbNumKbdGroups] = {cased ? XkbAlphabeticIndex : XkbOneLevelIndex};
        // Changes only the local description; the server hears of it from XkbChangeMap, once for
        // the whole range.
        if (XkbChangeTypesOfKey(desc, code, 1, XkbGroup1Mask, types, nullptr) == Success) {
            // Fetched after the type change, which may have moved the key's keysyms to make room
            // for another level.
            KeySym* syms = XkbKeySymsPtr(desc, code);
            syms[0] = ch.lower;
            // The one-level type has a single slot, so a second keysym may be written only for a
            // cased letter.
            if (cased) {
                syms[1] = ch.upper;
            }
        }
    }
    XkbMapChangesRec range{};
    // The keysym part of an XKB map also carries the type indexes, group info and width of each
    // key, so this one flag covers the new types as well.
    range.changed = XkbKeySymsMask;
    range.first_key_sym = static_cast<KeyCode>(lowest);
    range.num_key_syms = static_cast<unsigned char>(highest - lowest + 1);
    XkbChangeMap(dpy_, desc, &range);
    XkbFreeKeyboard(desc, 0, True);
    return true;
}

void KeycodeLoans::giveBack() {
    giveBackWhere(false);
}

void KeycodeLoans::giveBackShortLoans() {
    giveBackWhere(true);
}

// Moves the chosen loans out of the list before restoring them, so one that turns out to be
// changed by another client is forgotten too and not tried again.
void KeycodeLoans::giveBackWhere(bool onlyShortLoans) {
    std::vector<Loan> back;
    std::erase_if(loans_, [&](Loan& l) {
        if (onlyShortLoans && !l.shortLoan) {
            return false;
        }
        back.push_back(std::move(l));
        return true;
    });
    if (back.empty()) {
        return;
    }
    std::vector<KeyCode> codes;
    for (const Loan& l : back) {
        codes.push_back(l.code);
    }
    // Is given `back` because loans_ no longer holds these entries and their typing times.
    settleBeforeChanging(back, codes);
    if (useXkb_) {
        XkbDescPtr desc = XkbGetMap(dpy_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
        if (desc != nullptr) {
            int lowest = 255;
            int highest = 0;
            for (const Loan& l : back) {
                const KeySym* now = XkbKeySymsPtr(desc, l.code);
                const bool cased = l.ch.lower != l.ch.upper;
                // The keycode still counts as lent only if it has the shape and keysyms lend gave
                // it. The counts are tested before the keysyms are read: a letter key cut down to
                // one level fails on its count and now[1] is not touched.
                if (XkbKeyNumGroups(desc, l.code) != 1 || XkbKeyNumSyms(desc, l.code) < 1 ||
                    now[0] != l.ch.lower ||
                    (cased && (XkbKeyNumSyms(desc, l.code) < 2 || now[1] != l.ch.upper))) {
                    continue;  // another client's now
                }
                // The lent key has one or two keysyms while the original may have had more, such
                // as four for two groups of two levels, so room is made first.
                KeySym* syms = XkbResizeKeySyms(desc, l.code, static_cast<int>(l.xkbSyms.size()));
                if (syms == nullptr) {
                    continue;
                }
                std::copy(l.xkbSyms.begin(), l.xkbSyms.end(), syms);
                // Resizing only makes room. Without the old types, group info and width, the
                // restored keysyms would be read in the shape of the lent key.
                XkbSymMapRec& map = desc->map->key_sym_map[l.code];
                std::copy(std::begin(l.ktIndex), std::end(l.ktIndex), map.kt_index);
                map.group_info = l.groupInfo;
                map.width = l.width;
                lowest = std::min<int>(lowest, l.code);
                highest = std::max<int>(highest, l.code);
            }
            // With no loan restored the range is still 255 to 0, and no request is sent, which
            // spares the clients a keymap change.
            if (lowest <= highest) {
                XkbMapChangesRec range{};
                range.changed = XkbKeySymsMask;
                range.first_key_sym = static_cast<KeyCode>(lowest);
                range.num_key_syms = static_cast<unsigned char>(highest - lowest + 1);
                XkbChangeMap(dpy_, desc, &range);
            }
            XkbFreeKeyboard(desc, 0, True);
            return;
        }
    }
    // Reached without XKB or when its map could not be read. The mapping is read afresh, to see
    // which keycodes still show the lent character.
    const KeyboardMap map = readKeyboardMap(dpy_);
    for (Loan& l : back) {
        // The saved row is written back only if the mapping still has as many columns as when it
        // was saved, since the request reads exactly perCode keysyms from it.
        if (map.at(l.code, 0) == l.ch.lower && !l.coreRow.empty() &&
            static_cast<int>(l.coreRow.size()) == map.perCode) {
            XChangeKeyboardMapping(dpy_, l.code, map.perCode, l.coreRow.data(), 1);
        }
    }
}

}  // namespace tapvane::platform::x11
