#include "platform/win32/win32_internal.h"

#include <variant>

namespace tapvane::platform::win32 {

namespace {

struct VirtualKey {
    WORD code;
    bool extended;  // on the extended part of the keyboard, not the keypad
};

VirtualKey virtualKeyOf(NamedKey key) {
    if (const int f = functionKeyNumber(key); f > 0) {
        return {static_cast<WORD>(VK_F1 + (f - 1)), false};
    }
    switch (key) {
        case NamedKey::Enter:
            return {VK_RETURN, false};
        case NamedKey::Tab:
            return {VK_TAB, false};
        case NamedKey::Escape:
            return {VK_ESCAPE, false};
        case NamedKey::Backspace:
            return {VK_BACK, false};
        case NamedKey::Delete:
            return {VK_DELETE, true};
        case NamedKey::Insert:
            return {VK_INSERT, true};
        case NamedKey::Home:
            return {VK_HOME, true};
        case NamedKey::End:
            return {VK_END, true};
        case NamedKey::PageUp:
            return {VK_PRIOR, true};
        case NamedKey::PageDown:
            return {VK_NEXT, true};
        case NamedKey::Up:
            return {VK_UP, true};
        case NamedKey::Down:
            return {VK_DOWN, true};
        case NamedKey::Left:
            return {VK_LEFT, true};
        case NamedKey::Right:
            return {VK_RIGHT, true};
        case NamedKey::CapsLock:
            return {VK_CAPITAL, false};
        case NamedKey::NumLock:
            return {VK_NUMLOCK, true};
        case NamedKey::ScrollLock:
            return {VK_SCROLL, false};
        case NamedKey::Break:
            return {VK_CANCEL, true};
        case NamedKey::PrintScreen:
            return {VK_SNAPSHOT, true};
        case NamedKey::Help:
            return {VK_HELP, false};
        case NamedKey::KeypadAdd:
            return {VK_ADD, false};
        case NamedKey::KeypadSubtract:
            return {VK_SUBTRACT, false};
        case NamedKey::KeypadMultiply:
            return {VK_MULTIPLY, false};
        case NamedKey::KeypadDivide:
            return {VK_DIVIDE, true};
        default:  // the function keys, taken above
            break;
    }
    return {0, false};
}

INPUT virtualKeyInput(VirtualKey key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key.code;
    // With the scan code too, programs that read it (games, remote desktops) see a real key.
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key.code, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (key.extended ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0);
    return input;
}

void addKey(std::vector<INPUT>& inputs, VirtualKey key) {
    inputs.push_back(virtualKeyInput(key, false));
    inputs.push_back(virtualKeyInput(key, true));
}

void addUnicodeUnit(std::vector<INPUT>& inputs, wchar_t unit) {
    for (const DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wScan = static_cast<WORD>(unit);
        input.ki.dwFlags = KEYEVENTF_UNICODE | up;
        inputs.push_back(input);
    }
}

// A character typed by its own code, whatever the keyboard layout; outside the Basic
// Multilingual Plane as its two surrogates, which the receiving window puts together again.
void addUnicode(std::vector<INPUT>& inputs, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        addUnicodeUnit(inputs, static_cast<wchar_t>(0xD800 + (cp >> 10)));
        addUnicodeUnit(inputs, static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        addUnicodeUnit(inputs, static_cast<wchar_t>(cp));
    }
}

}  // namespace

std::vector<INPUT> keyInputs(const std::vector<KeyStroke>& strokes) {
    std::vector<INPUT> inputs;
    inputs.reserve(strokes.size() * 2);
    for (const KeyStroke& stroke : strokes) {
        const bool ctrl = stroke.ctrl;
        bool shift = stroke.shift;
        const bool alt = stroke.alt;
        std::vector<INPUT> key;
        if (const NamedKey* named = std::get_if<NamedKey>(&stroke.key)) {
            addKey(key, virtualKeyOf(*named));
        } else {
            const char32_t cp = std::get<char32_t>(stroke.key);
            const SHORT scan = cp < 0x10000 ? VkKeyScanW(static_cast<WCHAR>(cp)) : -1;
            // Line breaks and tabs are keys: typed as characters most programs ignore them.
            if (cp == U'\r' || cp == U'\n') {
                addKey(key, {VK_RETURN, false});
            } else if (cp == U'\t') {
                addKey(key, {VK_TAB, false});
            } else if ((ctrl || alt || shift) && scan != -1 && (scan & 0x600) == 0) {
                // With a modifier the character is a shortcut such as Ctrl+C, which programs
                // only recognise from the key that has the character on this layout ("+a"
                // thus gives "A", as Shift+A does). Characters that need AltGr are typed as
                // themselves instead.
                shift = shift || (scan & 0x100) != 0;
                addKey(key, {static_cast<WORD>(scan & 0xFF), false});
            } else {
                addUnicode(key, cp);
            }
        }
        if (ctrl) {
            inputs.push_back(virtualKeyInput({VK_CONTROL, false}, false));
        }
        if (shift) {
            inputs.push_back(virtualKeyInput({VK_SHIFT, false}, false));
        }
        if (alt) {
            inputs.push_back(virtualKeyInput({VK_MENU, false}, false));
        }
        inputs.insert(inputs.end(), key.begin(), key.end());
        if (alt) {
            inputs.push_back(virtualKeyInput({VK_MENU, false}, true));
        }
        if (shift) {
            inputs.push_back(virtualKeyInput({VK_SHIFT, false}, true));
        }
        if (ctrl) {
            inputs.push_back(virtualKeyInput({VK_CONTROL, false}, true));
        }
    }
    return inputs;
}

}  // namespace tapvane::platform::win32
