// Typing through the virtual keyboard into a focused real window: what the window's own xkbcommon
// makes of each key, with the keymap the compositor passed on to it, must be the text.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/key_sequence.h"
#include "model/utf8.h"
#include "platform/wayland/wayland_platform.h"
#include "sway_session.h"

namespace tapvane::wltest {
namespace {

using platform::Button;
using platform::Point;
using platform::wayland::WaylandPlatform;

// "key NAME MODS TEXT" split up.
struct Key {
    std::string name;
    std::string mods;
    std::string text;
};

// Expects a line starting with "key " and two more spaces after that. In "key a - a" they are at 5
// and 7, giving "a", "-" and "a". The text is all the rest of the line, so a typed space survives.
Key parseKey(const std::string& line) {
    Key k;
    const std::size_t a = line.find(' ', 4);
    const std::size_t b = line.find(' ', a + 1);
    k.name = line.substr(4, a - 4);
    k.mods = line.substr(a + 1, b - a - 1);
    k.text = line.substr(b + 1);
    return k;
}

bool isModifierKey(const Key& k) {
    return k.name == "Shift_L" || k.name == "Control_L" || k.name == "Alt_L";
}

// Gives each test a recording window of its own and a connection that sends input to it. The tests
// act through platform_ and read the outcome from the lines target_ logs.
class WaylandKeySender : public ::testing::Test {
  protected:
    void SetUp() override {
        target_ = std::make_unique<Recorder>(kMainApp);
        // Once the window is as large as the output, a click at the output's middle must land in
        // it.
        ASSERT_TRUE(target_->waitForLine("size " + std::to_string(kMainOutput.width) + " " +
                                         std::to_string(kMainOutput.height)))
            << ::testing::PrintToString(target_->lines());
        std::string why;
        platform_ = WaylandPlatform::open(&why);
        ASSERT_TRUE(platform_) << why;
        // A click gives the window the focus, wherever an earlier test left it.
        click({kMainOutput.width / 2, kMainOutput.height / 2});
        // Only the latest focus or leave line counts, so a focus that was lost again does not
        // pass.
        ASSERT_TRUE(target_->waitFor([](const std::vector<std::string>& lines) {
            for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
                if (*it == "focus" || *it == "leave") {
                    return *it == "focus";
                }
            }
            return false;
        })) << ::testing::PrintToString(target_->lines());
    }

    void click(Point at) {
        platform_->moveTo(at);
        platform_->press(Button::Left);
        platform_->release(Button::Left);
    }

    // Types `text` in the key-sending syntax and gives the keys the window saw, less the
    // modifier keys themselves, once `expected` of them have arrived.
    std::vector<Key> type(const std::string& text, std::size_t expected) {
        // EXPECT with a return, because a fatal ASSERT can only be used in a function that returns
        // void.
        auto strokes = parseKeySequence(text);
        EXPECT_TRUE(strokes.has_value()) << text;
        if (!strokes) {
            return {};
        }
        // Taken before sending, so keys logged by an earlier call are not counted again.
        const std::size_t before = target_->lines().size();
        platform_->send(*strokes);
        auto keys = [&] {
            std::vector<Key> out;
            for (const std::string& line : target_->linesStartingWith("key ", before)) {
                Key k = parseKey(line);
                if (!isModifierKey(k)) {
                    out.push_back(k);
                }
            }
            return out;
        };
        // Waits for at least the expected number and then returns all keys seen, so a surplus key
        // that has arrived shows up in the caller's comparison. After a timeout the caller still
        // gets the keys that did arrive.
        EXPECT_TRUE(target_->waitFor([&](const std::vector<std::string>& lines) {
            std::size_t n = 0;
            for (std::size_t i = before; i < lines.size(); ++i) {
                if (lines[i].rfind("key ", 0) == 0 && !isModifierKey(parseKey(lines[i]))) {
                    ++n;
                }
            }
            return n >= expected;
        })) << text;
        return keys();
    }

    static std::string textOf(const std::vector<Key>& keys) {
        std::string out;
        for (const Key& k : keys) {
            out += k.text;
        }
        return out;
    }

    std::unique_ptr<Recorder> target_;
    std::unique_ptr<WaylandPlatform> platform_;
};

TEST_F(WaylandKeySender, TextsArriveCharacterForCharacter) {
    const struct {
        std::string typed;
        // The text as the window logs it: a backslash appears as \x5c, and both ~ and {ENTER} as
        // \x0d.
        std::string arrives;
    } cases[] = {
        {"Hello, World! 0189 [x]_=;'/<>?|\\\"`@#$&*-.:",
         "Hello, World! 0189 [x]_=;'/<>?|\\x5c\"`@#$&*-.:"},
        {"{+}{^}{%}{~}{(}{)}{{}{}}", "+^%~(){}"},
        {"中文输入", "中文输入"},
        {"Ünïcödé ß é€ 😀 한글", "Ünïcödé ß é€ 😀 한글"},
        {"a~b{ENTER}c{TAB}d", "a\\x0db\\x0dc\\x09d"},
    };
    // An escape is four characters long but one key, so three are taken off for each backslash.
    // The last case has 16 characters and three escapes: 16 - 9 = 7 keys.
    for (const auto& c : cases) {
        // Each "\\xNN" the window writes is one key.
        const std::size_t count =
            decodeUtf8(c.arrives)->size() -
            3 * static_cast<std::size_t>(std::count(c.arrives.begin(), c.arrives.end(), '\\'));
        EXPECT_EQ(textOf(type(c.typed, count)), c.arrives) << c.typed;
    }
}

TEST_F(WaylandKeySender, NamedKeysAndModifiersAsOnX11) {
    const struct {
        std::string typed;
        // S, C and A stand for Shift, Ctrl and Alt, and - for none. A capital needs Shift by
        // itself, so "A" and "+a" give the same entry. A group passes its modifier to each key in
        // it, but not to the z after it.
        std::vector<std::string> keys;  // "NAME MODS"
    } cases[] = {
        {"A+a^c%f", {"A S", "A S", "c C", "f A"}},
        {"+(xy)z", {"X S", "Y S", "z -"}},
        {"^+{END}%(^{F4})", {"End CS", "F4 CA"}},
        {"{ENTER}{TAB}{BACKSPACE}{DEL}{LEFT 2}{PGDN}{F5}{ESC}{ADD}{BREAK}",
         {"Return -", "Tab -", "BackSpace -", "Delete -", "Left -", "Left -", "Next -", "F5 -",
          "Escape -", "KP_Add -", "Pause C"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const Key& k : type(c.typed, c.keys.size())) {
            got.push_back(k.name + " " + k.mods);
        }
        EXPECT_EQ(got, c.keys) << c.typed;
    }
}

TEST_F(WaylandKeySender, ATextOfMoreCharactersThanOneKeymapHoldsArrivesWhole) {
    // 600 different characters: three keymaps' worth, typed forwards, then backwards.
    std::string forwards;
    // The characters run from U+4E00 to U+5057. The second text starts with those typed last and
    // works back to those typed first, so characters of earlier keymaps are needed again.
    std::string backwards;
    for (char32_t c = 0; c < 600; ++c) {
        appendUtf8(forwards, 0x4e00 + c);
        appendUtf8(backwards, 0x4e00 + 599 - c);
    }
    for (const std::string& text : {forwards, backwards}) {
        EXPECT_EQ(textOf(type(text, 600)), text);
    }
}

// Another keyboard of the seat holds Ctrl (as the user's does after a Ctrl+F3 hotkey): the window
// sees Ctrl down. Letting go of held modifiers takes it off for the click that follows, and typed
// keys carry only their own modifiers.
TEST_F(WaylandKeySender, ModifiersHeldOnAnotherKeyboardReachNeitherTheClickNorTheText) {
    // Marks the log before the helper starts, so that its "mods C" line cannot be missed.
    const std::size_t before = target_->lines().size();
    const pid_t parent = getpid();
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent ended before prctl took effect, the death signal would never come; a
        // changed parent pid shows that, and the child quits by itself.
        if (getppid() != parent) {
            _exit(1);
        }
        // Presses Ctrl and then sleeps for 600000 ms, ten minutes, which keeps the key down for
        // the whole test.
        execlp("wtype", "wtype", "-M", "ctrl", "-s", "600000", static_cast<char*>(nullptr));
        // Reached only when wtype could not be started. _exit skips the exit handlers and buffered
        // output copied from the test process.
        _exit(127);
    }
    // A failed ASSERT returns from the test early; the destructor still ends wtype and reaps it,
    // so Ctrl is not left held for later tests.
    struct Stop {
        pid_t pid;
        ~Stop() {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } stop{holder};
    ASSERT_TRUE(target_->waitForLine("mods C", before))
        << "wtype holds no Ctrl (is it installed?) " << ::testing::PrintToString(target_->lines());

    const Point at{200, 100};
    std::size_t mark = target_->lines().size();
    click(at);
    // Proves that the held Ctrl does reach a click. Without this, the check for a plain click
    // further down could pass with no Ctrl held at all.
    ASSERT_TRUE(target_->waitForLine("release 200 100 L C", mark))
        << "without letting go, the click carries Ctrl "
        << ::testing::PrintToString(target_->lines());

    // A fresh mark keeps the click with Ctrl out of the checks that follow.
    mark = target_->lines().size();
    platform_->releaseHeldModifiers();
    ASSERT_TRUE(target_->waitForLine("mods -", mark)) << ::testing::PrintToString(target_->lines());
    click(at);
    EXPECT_TRUE(target_->waitForLine("release 200 100 L -", mark));
    // The list must hold exactly this press, so a second one, or one still carrying C, fails.
    EXPECT_EQ(target_->linesStartingWith("press ", mark),
              std::vector<std::string>{"press 200 100 L -"});
    // The typing below comes after this call and while wtype is still running, so its keys must be
    // free of Ctrl without a releaseHeldModifiers() just before them.
    platform_->restoreHeldModifiers();

    const std::vector<Key> keys = type("ab", 2);
    // Fatal, because the lines below index both keys.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].name + " " + keys[0].mods + " " + keys[0].text, "a - a");
    EXPECT_EQ(keys[1].name + " " + keys[1].mods + " " + keys[1].text, "b - b");
}

}  // namespace
}  // namespace tapvane::wltest
