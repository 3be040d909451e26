// Typing through the backend into a focused real window: what the window's own keymap lookup
// makes of the keys must be the text, and the keyboard must be left exactly as it was.

#include "x11_fixture.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "model/key_sequence.h"

namespace tapvane::x11test {
namespace {

constexpr unsigned int kMods = ShiftMask | ControlMask | Mod1Mask;

struct Typed {
    KeySym keysym;
    unsigned int mods;  // of ShiftMask, ControlMask, Mod1Mask
    bool operator==(const Typed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Typed& t) {
    const char* name = XKeysymToString(t.keysym);
    out << (name != nullptr ? name : "?") << " (0x" << std::hex << t.keysym << std::dec << ")";
    if (t.mods & ControlMask) {
        out << " +Ctrl";
    }
    if (t.mods & Mod1Mask) {
        out << " +Alt";
    }
    if (t.mods & ShiftMask) {
        out << " +Shift";
    }
    return out;
}

KeySym unicode(char32_t c) {
    return 0x01000000 + c;
}

class KeySenderTest : public X11Test {
  protected:
    void SetUp() override {
        X11Test::SetUp();
        target_ = std::make_unique<TargetWindow>();
        focus(target_->id());
    }
    void TearDown() override {
        target_.reset();
        X11Test::TearDown();
    }

    // Types `text` in the key-sending syntax and returns what the window saw.
    std::vector<Typed> type(const std::string& text, std::size_t expectedKeys) {
        auto strokes = parseKeySequence(text);
        EXPECT_TRUE(strokes.has_value()) << text;
        if (!strokes) {
            return {};
        }
        const std::size_t before = target_->seenOfType(KeyPress).size();
        platform_->send(*strokes);
        EXPECT_TRUE(target_->waitForCount(KeyPress, before + expectedKeys));
        std::vector<Typed> out;
        const auto presses = target_->seenOfType(KeyPress);
        for (std::size_t i = before; i < presses.size(); ++i) {
            const auto& p = presses[i];
            // Modifier keys themselves are not what was typed.
            if (!IsModifierKey(p.keysym)) {
                out.push_back({p.keysym, p.state & kMods});
            }
        }
        return out;
    }

    std::unique_ptr<TargetWindow> target_;
};

TEST_F(KeySenderTest, TextArrivesAsTheseKeysAndTheKeyboardIsLeftAsItWas) {
    const std::vector<KeySym> mappingBefore = keyboardMapping();
    const std::string xkbBefore = xkbKeys();
    // ASCII with and without Shift, Enter, modified keys, named keys the keyboard has and one it
    // lacks (F13), a Latin-1 letter the US layout lacks, Chinese and an emoji outside the BMP.
    const std::vector<Typed> expected = {
        {XK_H, ShiftMask},
        {XK_i, 0},
        {XK_exclam, ShiftMask},
        {XK_space, 0},
        {XK_Return, 0},
        {XK_A, ShiftMask},
        {XK_c, ControlMask},
        {XK_f, Mod1Mask},
        {XK_Left, ControlMask | ShiftMask},
        {XK_F5, 0},
        {XK_Prior, 0},
        {XK_BackSpace, 0},
        {XK_F13, 0},
        {XK_eacute, 0},
        {unicode(U'中'), 0},
        {unicode(U'文'), 0},
        {XK_braceleft, ShiftMask},
        {unicode(U'😀'), 0},
        {XK_asciitilde, ShiftMask},
        {unicode(U'中'), 0},
        {XK_z, 0},
    };
    const auto typed =
        type("Hi! ~+a^c%f^+{LEFT}{F5}{PGUP}{BS}{F13}é中文{{}😀{~}中z", expected.size());
    EXPECT_EQ(typed, expected);
    EXPECT_EQ(keyboardMapping(), mappingBefore) << "a borrowed keycode was not given back";
    EXPECT_EQ(xkbKeys(), xkbBefore);
    EXPECT_FALSE(anyKeyDown()) << "a key or modifier was left down";
}

TEST_F(KeySenderTest, LongChineseTextNeedingMoreSpareKeycodesThanThereAre) {
    const std::vector<KeySym> mappingBefore = keyboardMapping();
    const std::string xkbBefore = xkbKeys();
    // 60 distinct characters and a few repeats: more than any keyboard has spare keycodes.
    const std::u32string text =
        U"天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏闰余成岁律吕调阳云腾致雨露结为霜"
        U"金生丽水玉出昆冈剑号巨阙珠称夜光果珍李柰菜重芥姜天地玄黄";
    std::string utf8;
    std::vector<Typed> expected;
    for (char32_t c : text) {
        expected.push_back({unicode(c), 0});
        // Encode as UTF-8 for the parser; these are all three-byte characters.
        utf8 += static_cast<char>(0xe0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        utf8 += static_cast<char>(0x80 | (c & 0x3f));
    }
    EXPECT_EQ(type(utf8, expected.size()), expected);
    EXPECT_EQ(keyboardMapping(), mappingBefore);
    EXPECT_EQ(xkbKeys(), xkbBefore);
}

TEST_F(KeySenderTest, CapsLockDoesNotChangeTheTypedCase) {
    XkbLockModifiers(user_, XkbUseCoreKbd, LockMask, LockMask);
    XSync(user_, False);
    const std::vector<Typed> expected = {
        {XK_a, 0}, {XK_B, 0}, {XK_1, 0}, {XK_eacute, 0}, {XK_Z, 0}, {XK_q, 0},
    };
    // The typed Caps Lock switches it off for the letters after it.
    auto typed = type("aB1é{CAPSLOCK}Zq", expected.size() + 1);
    typed.erase(std::remove_if(typed.begin(), typed.end(),
                               [](const Typed& t) { return t.keysym == XK_Caps_Lock; }),
                typed.end());
    for (Typed& t : typed) {
        t.mods = 0;  // Shift comes and goes to get the case right; only the result counts
    }
    EXPECT_EQ(typed, expected);
}

TEST_F(KeySenderTest, NothingToTypeSendsNothing) {
    platform_->send({});
    auto strokes = parseKeySequence("{TAB 0}");
    ASSERT_TRUE(strokes);
    platform_->send(*strokes);
    EXPECT_FALSE(target_->waitForCount(KeyPress, 1, 200ms));
}

}  // namespace
}  // namespace tapvane::x11test
