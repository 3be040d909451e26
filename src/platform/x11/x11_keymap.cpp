#include "platform/x11/x11_keymap.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace tapvane::platform::x11 {

KeyboardMap readKeyboardMap(Display* dpy) {
    KeyboardMap map;
    XDisplayKeycodes(dpy, &map.minCode, &map.maxCode);
    const int count = map.maxCode - map.minCode + 1;
    if (count <= 0) {
        return map;
    }
    KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(map.minCode), count, &map.perCode);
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
    if (sym >= XK_a && sym <= XK_z) {
        return 'A' + static_cast<int>(sym - XK_a);
    }
    if ((sym >= XK_A && sym <= XK_Z) || (sym >= XK_0 && sym <= XK_9)) {
        return static_cast<int>(sym);
    }
    if (sym >= XK_F1 && sym <= XK_F24) {
        return 112 + static_cast<int>(sym - XK_F1);
    }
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
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) {
        return c;
    }
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c > 0x10ffff) {
        return 0;
    }
    return 0x01000000 + c;
}

KeySym keysymOfNamedKey(NamedKey key) {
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

bool isCasedLetter(KeySym sym) {
    KeySym lower = NoSymbol;
    KeySym upper = NoSymbol;
    XConvertCase(sym, &lower, &upper);
    return lower != upper;
}

}  // namespace tapvane::platform::x11
