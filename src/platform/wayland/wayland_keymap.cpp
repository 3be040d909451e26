/*
 * Turns characters and named keys into keysyms and builds an xkb keymap that has keys for them. A
 * character or named key first becomes a keysym, keyOf folds the two cases of a letter into one
 * KeymapKey, and TypingKeymap::make lays a list of such keys out over the free keycodes. Lookups
 * in the finished keymap go through the same keyOf, so both cases of a letter find one key and
 * differ only in Shift. The keymap source uses xkb keycodes, while codes_ and the modifier
 * constants hold evdev codes, which are 8 less.
 */
#include "platform/wayland/wayland_keymap.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace tapvane::platform::wayland {

// The switch comes first because its control characters would otherwise be refused by the range
// check further down. Of the rest, U+00E9 stays 0xe9, while U+4E2D becomes 0x01004e2d.
xkb_keysym_t keysymOfChar(char32_t c) {
    switch (c) {
        case U'\n':
        case U'\r':
            return XKB_KEY_Return;
        case U'\t':
            return XKB_KEY_Tab;
        case U'\b':
            return XKB_KEY_BackSpace;
        case 0x1b:
            return XKB_KEY_Escape;
        case 0x7f:
            return XKB_KEY_Delete;
        default:
            break;
    }
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) {
        return c;
    }
    // This must come before the Unicode offset below, which would turn a control character or a
    // value past the last code point into a keysym that looks usable.
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c > 0x10ffff) {
        return XKB_KEY_NoSymbol;
    }
    return 0x01000000 + c;
}

xkb_keysym_t keysymOfNamedKey(NamedKey key) {
    // The XKB_KEY_F keysyms are consecutive, so F5 is XKB_KEY_F1 + 4. A result of 0 or less means
    // the key is not a function key and the switch decides.
    if (const int f = functionKeyNumber(key); f > 0) {
        return XKB_KEY_F1 + static_cast<xkb_keysym_t>(f - 1);
    }
    switch (key) {
        case NamedKey::Enter:
            return XKB_KEY_Return;
        case NamedKey::Tab:
            return XKB_KEY_Tab;
        case NamedKey::Escape:
            return XKB_KEY_Escape;
        case NamedKey::Backspace:
            return XKB_KEY_BackSpace;
        case NamedKey::Delete:
            return XKB_KEY_Delete;
        case NamedKey::Insert:
            return XKB_KEY_Insert;
        case NamedKey::Home:
            return XKB_KEY_Home;
        case NamedKey::End:
            return XKB_KEY_End;
        case NamedKey::PageUp:
            return XKB_KEY_Prior;
        case NamedKey::PageDown:
            return XKB_KEY_Next;
        case NamedKey::Up:
            return XKB_KEY_Up;
        case NamedKey::Down:
            return XKB_KEY_Down;
        case NamedKey::Left:
            return XKB_KEY_Left;
        case NamedKey::Right:
            return XKB_KEY_Right;
        case NamedKey::CapsLock:
            return XKB_KEY_Caps_Lock;
        case NamedKey::NumLock:
            return XKB_KEY_Num_Lock;
        case NamedKey::ScrollLock:
            return XKB_KEY_Scroll_Lock;
        case NamedKey::Break:
            // Break is Ctrl+Pause on a PC keyboard; the caller adds the Ctrl.
            return XKB_KEY_Pause;
        case NamedKey::PrintScreen:
            return XKB_KEY_Print;
        case NamedKey::Help:
            return XKB_KEY_Help;
        case NamedKey::KeypadAdd:
            return XKB_KEY_KP_Add;
        case NamedKey::KeypadSubtract:
            return XKB_KEY_KP_Subtract;
        case NamedKey::KeypadMultiply:
            return XKB_KEY_KP_Multiply;
        case NamedKey::KeypadDivide:
            return XKB_KEY_KP_Divide;
        default:  // the function keys, taken above
            break;
    }
    return XKB_KEY_NoSymbol;
}

// Both cases give the same pair: 'a' and 'A' each give {a, A}, and '1' gives {1, 1}. Callers can
// therefore compare the results to see whether two keysyms share a key.
KeymapKey keyOf(xkb_keysym_t sym) {
    const xkb_keysym_t lower = xkb_keysym_to_lower(sym);
    const xkb_keysym_t upper = xkb_keysym_to_upper(sym);
    // A keysym that is neither its own lower nor its own upper form would not appear in the pair
    // at all, so it gets a single-symbol key instead.
    if (lower != upper && (sym == lower || sym == upper)) {
        return {lower, upper};
    }
    return {sym, sym};
}

namespace {

constexpr std::uint32_t kMinCode = 8;  // xkb keycodes; evdev codes are 8 less
constexpr std::uint32_t kMaxCode = 255;

// The three codes are 50, 37 and 64 in xkb numbering. make must step over them, or a typed key
// would share a keycode with a modifier.
bool isModifierCode(std::uint32_t xkbCode) {
    return xkbCode == TypingKeymap::kShiftKey + 8 || xkbCode == TypingKeymap::kCtrlKey + 8 ||
           xkbCode == TypingKeymap::kAltKey + 8;
}

// Keysyms go into the keymap source as numbers, so none needs a name. The longest result, 0x and
// eight digits, fits the buffer with its terminator.
std::string hex(xkb_keysym_t sym) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", sym);
    return buffer;
}

// Types and compatibility written out, so that making a keymap reads no file of the system's
// keyboard data and the compositor gets a keymap without includes.
constexpr const char* kTypes = R"(
    xkb_types "tapvane" {
        virtual_modifiers Alt;
        type "ONE_LEVEL" {
            modifiers = none;
            level_name[Level1] = "Any";
        };
        type "TWO_LEVEL" {
            modifiers = Shift;
            map[Shift] = Level2;
            level_name[Level1] = "Base";
            level_name[Level2] = "Shift";
        };
    };
    xkb_compat "tapvane" {
        virtual_modifiers Alt;
        interpret Shift_L { action = SetMods(modifiers = Shift); };
        interpret Control_L { action = SetMods(modifiers = Control); };
        interpret Alt_L { virtualModifier = Alt; action = SetMods(modifiers = modMapMods); };
    };
)";

}  // namespace

std::optional<TypingKeymap> TypingKeymap::make(xkb_context* context,
                                               const std::vector<KeymapKey>& keys,
                                               std::string* error) {
    // Codes 9 to 255 less the three modifiers leave 244. Beyond that, the numbering below would
    // run past the declared maximum.
    if (keys.size() > kCapacity) {
        *error = "too many keys for one keymap";
        return std::nullopt;
    }
    TypingKeymap map;
    map.keys_ = keys;
    std::string codes = "    xkb_keycodes \"tapvane\" {\n        minimum = " +
                        std::to_string(kMinCode) + ";\n        maximum = " +
                        std::to_string(kMaxCode) + ";\n";
    std::string symbols = "    xkb_symbols \"tapvane\" {\n";
    // Adds one key to both sections at once, since a key in the symbols needs its name declared
    // among the keycodes. The type must be one that kTypes defines, with as many levels as there
    // are symbols in the list.
    auto addKey = [&](std::uint32_t xkbCode, const std::string& syms, const char* type) {
        const std::string name = "<I" + std::to_string(xkbCode) + ">";
        codes += "        " + name + " = " + std::to_string(xkbCode) + ";\n";
        symbols += "        key " + name + " { type[Group1] = \"" + type + "\", type[Group2] = \"" +
                   type + "\", symbols[Group1] = [ " + syms + " ], symbols[Group2] = [ " + syms +
                   " ] };\n";
    };
    addKey(kShiftKey + 8, "Shift_L", "ONE_LEVEL");
    addKey(kCtrlKey + 8, "Control_L", "ONE_LEVEL");
    addKey(kAltKey + 8, "Alt_L", "ONE_LEVEL");
    // These lines tie the keys to real modifiers. Alt depends on its line twice over: its action
    // in kTypes sets modMapMods, which is whatever modifier the map gives the key, here Mod1.
    symbols += "        modifier_map Shift { <I" + std::to_string(kShiftKey + 8) + "> };\n";
    symbols += "        modifier_map Control { <I" + std::to_string(kCtrlKey + 8) + "> };\n";
    symbols += "        modifier_map Mod1 { <I" + std::to_string(kAltKey + 8) + "> };\n";

    std::uint32_t next = kMinCode + 1;
    for (const KeymapKey& key : keys) {
        // The 29th key would land on 37, which is Control, so it takes 38 and is stored as evdev
        // code 30.
        while (isModifierCode(next)) {
            ++next;
        }
        // Exactly one code is pushed per key, in the order of keys, because keyFor uses one index
        // for both vectors.
        map.codes_.push_back(next - 8);
        if (key.lower != key.upper) {
            addKey(next, hex(key.lower) + ", " + hex(key.upper), "TWO_LEVEL");
        } else {
            addKey(next, hex(key.lower), "ONE_LEVEL");
        }
        ++next;
    }
    codes += "    };\n";
    symbols += "    };\n";
    const std::string source = "xkb_keymap {\n" + codes + kTypes + symbols + "};\n";

    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_keymap_new_from_string(context, source.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                   XKB_KEYMAP_COMPILE_NO_FLAGS),
        &xkb_keymap_unref);
    if (!keymap) {
        *error = "xkbcommon did not take the typing keymap";
        return std::nullopt;
    }
    // What is kept is the library's own rendering of the compiled keymap rather than the source
    // above. The returned string is allocated for the caller, hence the free once it is copied.
    char* text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    if (text == nullptr) {
        *error = "xkbcommon could not write the typing keymap";
        return std::nullopt;
    }
    map.text_ = text;
    std::free(text);
    // Turns a modifier's index into its bit, so index 2 gives 1 << 2 = 4. A modifier the keymap
    // does not know gives 0, which sets nothing when combined into a state.
    auto mask = [&](const char* name) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap.get(), name);
        return index == XKB_MOD_INVALID ? 0u : 1u << index;
    };
    map.shiftMask_ = mask(XKB_MOD_NAME_SHIFT);
    map.ctrlMask_ = mask(XKB_MOD_NAME_CTRL);
    map.altMask_ = mask(XKB_MOD_NAME_ALT);
    return map;
}

// Sets *shift only when a key is found; on nullopt it is left as it was. For 'A' the pair is {a,
// A} and Shift is needed, for 'a' it is not, and for '1' the equal halves rule it out.
std::optional<std::uint32_t> TypingKeymap::keyFor(xkb_keysym_t sym, bool* shift) const {
    const KeymapKey key = keyOf(sym);
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) {
            *shift = key.lower != key.upper && sym == key.upper;
            return codes_[i];
        }
    }
    return std::nullopt;
}

bool TypingKeymap::has(const KeymapKey& key) const {
    return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

}  // namespace tapvane::platform::wayland
