/*
 * Feeds scanKey a table of key and modifier states and checks the name it gives and the two flags
 * that say which modifiers went into that name.
 */
#include <gtest/gtest.h>

#include "keyclick/key_scan.h"

using namespace tapvane;

namespace {

struct Case {
    const char* what;
    const char* key;
    bool keyDown, ctrl, shift;
    const char* hotkey;
    // These are expected results, not inputs: with F3 up and both Ctrl and Shift held, the name is
    // empty and both flags are false.
    bool usesCtrl, usesShift;
};

}  // namespace

TEST(ScanKey, NamesTheHotkeyTheModifiersMakeWithADownKey) {
    const Case cases[] = {
        {"bare key", "F3", true, false, false, "F3", false, false},
        {"Ctrl", "F3", true, true, false, "Ctrl+F3", true, false},
        {"Shift", "7", true, false, true, "Shift+7", false, true},
        {"both modifiers make one name", "A", true, true, true, "Ctrl+Shift+A", true, true},
        {"a name that is not ASCII", "↓", true, true, false, "Ctrl+↓", true, false},
        {"key up, modifiers down", "F3", false, true, true, "", false, false},
        {"nothing down", "PageUp", false, false, false, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScannedKey k = scanKey(c.key, c.keyDown, c.ctrl, c.shift);
        EXPECT_EQ(k.hotkey, c.hotkey);
        EXPECT_EQ(k.ctrl, c.usesCtrl);
        EXPECT_EQ(k.shift, c.usesShift);
    }
}
