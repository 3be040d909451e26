/*
 * Translates key codes into the names that bindsym takes and joins them with their modifiers. A
 * code without a name gives an empty string, which keyCombo passes on and the caller has to check
 * for.
 */
#include "platform/sway/sway_keys.h"

namespace tapvane::platform::sway {

std::string xkbKeyName(int vk) {
    // Digit codes equal their ASCII characters and need no translation.
    if (vk >= '0' && vk <= '9') {
        return std::string(1, static_cast<char>(vk));
    }
    // Letters by their lower-case keysym: sway matches "Shift+a" against the key as pressed.
    if (vk >= 'A' && vk <= 'Z') {
        return std::string(1, static_cast<char>(vk - 'A' + 'a'));
    }
    // F1 to F24: 114 - 111 gives F3.
    if (vk >= 112 && vk <= 135) {
        return "F" + std::to_string(vk - 111);
    }
    // The keypad digits: 96 gives KP_0, 105 gives KP_9.
    if (vk >= 96 && vk <= 105) {
        return "KP_" + std::to_string(vk - 96);
    }
    switch (vk) {
        case 8: return "BackSpace";
        case 9: return "Tab";
        case 13: return "Return";
        case 19: return "Pause";
        case 20: return "Caps_Lock";
        case 27: return "Escape";
        case 32: return "space";
        case 33: return "Prior";
        case 34: return "Next";
        case 35: return "End";
        case 36: return "Home";
        case 37: return "Left";
        case 38: return "Up";
        case 39: return "Right";
        case 40: return "Down";
        case 44: return "Print";
        case 45: return "Insert";
        case 46: return "Delete";
        case 106: return "KP_Multiply";
        case 107: return "KP_Add";
        case 109: return "KP_Subtract";
        case 110: return "KP_Decimal";
        case 111: return "KP_Divide";
        case 144: return "Num_Lock";
        case 145: return "Scroll_Lock";
        default: return {};
    }
}

std::string keyCombo(const Chord& chord) {
    std::string key = xkbKeyName(chord.vk);
    if (key.empty()) {
        return {};
    }
    // Ctrl comes before Shift each time. The text serves as a map key for the bindings, so equal
    // chords must give equal text.
    std::string combo;
    if (chord.ctrl) {
        combo += "Ctrl+";
    }
    if (chord.shift) {
        combo += "Shift+";
    }
    return combo + key;
}

}  // namespace tapvane::platform::sway
