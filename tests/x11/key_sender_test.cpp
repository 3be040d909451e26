// Typing through the backend into a focused real window: what the window's own keymap lookup
// makes of the keys must be the text, and the keyboard must be left exactly as it was once the
// lent keycodes have gone back.

#include "x11_fixture.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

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
        // Modifier keys themselves are not what was typed.
        auto typed = [](const Seen& s) { return s.type == KeyPress && !IsModifierKey(s.keysym); };
        EXPECT_TRUE(target_->waitFor([&](const std::vector<Seen>& seen) {
            std::size_t presses = 0;
            std::size_t keys = 0;
            for (const Seen& s : seen) {
                if (s.type == KeyPress && ++presses > before && typed(s)) {
                    ++keys;
                }
            }
            return keys >= expectedKeys;
        }));
        std::vector<Typed> out;
        const auto presses = target_->seenOfType(KeyPress);
        for (std::size_t i = before; i < presses.size(); ++i) {
            const auto& p = presses[i];
            if (typed(p)) {
                out.push_back({p.keysym, p.state & kMods});
            }
        }
        return out;
    }

    // Runs the backend as the program's event loop does, reading its descriptor whenever it is
    // readable, until `done` or the time is up.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds within = 20s) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            pollfd p{platform_->connectionFd(), POLLIN, 0};
            if (poll(&p, 1, 50) == 1) {
                platform_->processEvents();
            }
        }
        return true;
    }
    // Once the keyboard has been quiet, the lent keycodes are given back.
    void expectMappingBack(const std::vector<KeySym>& mapping, const std::string& xkb) {
        EXPECT_TRUE(pumpUntil([&] { return keyboardMapping() == mapping; }))
            << "a borrowed keycode was not given back";
        EXPECT_EQ(xkbKeys(), xkb);
    }

    std::unique_ptr<TargetWindow> target_;
};

std::string utf8Of(const std::u32string& text) {
    // Encode as UTF-8 for the parser; these are all three-byte characters.
    std::string utf8;
    for (char32_t c : text) {
        utf8 += static_cast<char>(0xe0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        utf8 += static_cast<char>(0x80 | (c & 0x3f));
    }
    return utf8;
}

// Counts the keyboard mapping changes the server announces, as every XKB client hears them.
class MappingChanges {
  public:
    MappingChanges() : dpy_(XOpenDisplay(testDisplay().c_str())) {
        int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        XkbQueryExtension(dpy_, &opcode, &base_, &error, &major, &minor);
        XkbSelectEvents(dpy_, XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
                        XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
        XSync(dpy_, False);
    }
    ~MappingChanges() { XCloseDisplay(dpy_); }
    // Those announced so far; a change the backend has made is announced by the time it has
    // returned, since it waits for the server to have handled it.
    int count() {
        XSync(dpy_, False);
        while (XPending(dpy_) > 0) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            count_ += ev.type == base_ ? 1 : 0;
        }
        return count_;
    }

  private:
    Display* dpy_;
    int base_ = 0;
    int count_ = 0;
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
    EXPECT_FALSE(anyKeyDown()) << "a key or modifier was left down";
    expectMappingBack(mappingBefore, xkbBefore);
}

TEST_F(KeySenderTest, LongChineseTextNeedingMoreSpareKeycodesThanThereAre) {
    const std::vector<KeySym> mappingBefore = keyboardMapping();
    const std::string xkbBefore = xkbKeys();
    // 60 distinct characters and a few repeats: more than any keyboard has spare keycodes.
    const std::u32string text =
        U"天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏闰余成岁律吕调阳云腾致雨露结为霜"
        U"金生丽水玉出昆冈剑号巨阙珠称夜光果珍李柰菜重芥姜天地玄黄";
    std::vector<Typed> expected;
    for (char32_t c : text) {
        expected.push_back({unicode(c), 0});
    }
    EXPECT_EQ(type(utf8Of(text), expected.size()), expected);
    // Again, the lent keycodes now pointing at the text's last characters.
    EXPECT_EQ(type(utf8Of(text), expected.size()), expected);
    expectMappingBack(mappingBefore, xkbBefore);
}

// Each change of the mapping costs every client a new reading of its keymap, so characters lent
// already are typed without one; the mapping goes back once the keyboard is quiet.
TEST_F(KeySenderTest, TheSameCharactersAgainNeedNoChangeOfTheMapping) {
    const std::vector<KeySym> mappingBefore = keyboardMapping();
    const std::string xkbBefore = xkbKeys();
    MappingChanges changes;
    const std::vector<Typed> expected = {
        {unicode(U'中'), 0}, {XK_eacute, 0}, {XK_Eacute, ShiftMask}, {unicode(U'文'), 0}};
    EXPECT_EQ(type("中éÉ文", expected.size()), expected);
    const int afterFirst = changes.count();
    EXPECT_GE(afterFirst, 1);
    EXPECT_EQ(type("文É中", 3), (std::vector<Typed>{expected[3], expected[2], expected[0]}));
    EXPECT_EQ(type("中éÉ文", expected.size()), expected);
    EXPECT_EQ(changes.count(), afterFirst) << "the lent keycodes were changed again";
    // One more character the keyboard lacks takes one more change; the others stay.
    EXPECT_EQ(type("文字", 2), (std::vector<Typed>{expected[3], {unicode(U'字'), 0}}));
    EXPECT_GE(changes.count(), afterFirst + 1);
    expectMappingBack(mappingBefore, xkbBefore);
}

// Another client may change a keycode the program has lent meanwhile: the program then no
// longer types through it, and leaves it as that client made it.
TEST_F(KeySenderTest, ALentKeycodeAnotherClientChangedIsLeftToIt) {
    const std::vector<KeySym> mappingBefore = keyboardMapping();
    EXPECT_EQ(type("中", 1), (std::vector<Typed>{{unicode(U'中'), 0}}));
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(user_, &minCode, &maxCode);
    perCode = static_cast<int>(mappingBefore.size()) / (maxCode - minCode + 1);
    const std::vector<KeySym> lent = keyboardMapping();
    int code = 0;
    for (int c = minCode; c <= maxCode && code == 0; ++c) {
        code = lent[static_cast<std::size_t>((c - minCode) * perCode)] == unicode(U'中') ? c : 0;
    }
    ASSERT_NE(code, 0) << "中 is not lent to any keycode";
    std::vector<KeySym> row(static_cast<std::size_t>(perCode), NoSymbol);
    row[0] = XK_F20;
    XChangeKeyboardMapping(user_, code, perCode, row.data(), 1);
    XSync(user_, False);
    // The mapping as it was, but for that keycode.
    const std::vector<KeySym> expected = keyboardMapping();
    // The target has taken that change in before the next one comes: Xlib drops a change it
    // hears of while it fetches the one before (the fetch then clears what it has noted).
    const std::size_t pressesBefore = target_->seenOfType(KeyPress).size();
    userKey(XK_Shift_L, true);
    userKey(XK_Shift_L, false);
    ASSERT_TRUE(target_->waitForCount(KeyPress, pressesBefore + 1));

    EXPECT_EQ(type("中", 1), (std::vector<Typed>{{unicode(U'中'), 0}}));
    EXPECT_TRUE(pumpUntil([&] { return keyboardMapping() == expected; }));
    EXPECT_EQ(keyboardMapping()[static_cast<std::size_t>((code - minCode) * perCode)], XK_F20);
    // The test's own change goes too.
    XChangeKeyboardMapping(
        user_, code, perCode,
        const_cast<KeySym*>(&mappingBefore[static_cast<std::size_t>((code - minCode) * perCode)]),
        1);
    XSync(user_, False);
}

TEST_F(KeySenderTest, ClosingTheBackendPutsTheMappingBackAtOnce) {
    const std::vector<KeySym> mappingBefore = keyboardMapping();
    const std::string xkbBefore = xkbKeys();
    EXPECT_EQ(type("中文", 2), (std::vector<Typed>{{unicode(U'中'), 0}, {unicode(U'文'), 0}}));
    platform_.reset();
    EXPECT_EQ(keyboardMapping(), mappingBefore);
    EXPECT_EQ(xkbKeys(), xkbBefore);
}

TEST_F(KeySenderTest, CapsLockDoesNotChangeTheTypedCase) {
    XkbLockModifiers(user_, XkbUseCoreKbd, LockMask, LockMask);
    XSync(user_, False);
    const std::vector<Typed> expected = {
        {XK_a, 0}, {XK_B, 0}, {XK_1, 0}, {XK_eacute, 0}, {XK_Z, 0}, {XK_q, 0},
    };
    // The typed Caps Lock switches it off for the letters after it; as a modifier key it is not
    // among what type() gives.
    auto typed = type("aB1é{CAPSLOCK}Zq", expected.size());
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
