// Global key state: keys pressed by another client, as a user at the keyboard would, must show
// in isDown and anyDown, also when they are up again before the reading, and a key going down
// must make the connection's socket readable.

#include "x11_fixture.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

namespace tapvane::x11test {
namespace {

bool readable(int fd, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(wait.count())) == 1;
}

struct KeyCase {
    const char* name;
    KeySym sym;
    int vk;
};

constexpr KeyCase kKeys[] = {
    {"left Shift", XK_Shift_L, 16},
    {"right Shift", XK_Shift_R, 16},
    {"left Ctrl", XK_Control_L, 17},
    {"right Ctrl", XK_Control_R, 17},
    {"left Alt", XK_Alt_L, 18},
    {"right Alt", XK_Alt_R, 18},
    {"A", XK_a, 65},
    {"Z", XK_z, 90},
    {"0", XK_0, 48},
    {"7", XK_7, 55},
    {"F1", XK_F1, 112},
    {"F3", XK_F3, 114},
    {"F12", XK_F12, 123},
    {"Left", XK_Left, 37},
    {"Up", XK_Up, 38},
    {"Right", XK_Right, 39},
    {"Down", XK_Down, 40},
    {"PageUp", XK_Prior, 33},
    {"PageDown", XK_Next, 34},
    {"End", XK_End, 35},
    {"Home", XK_Home, 36},
    {"Space", XK_space, 32},
    {"Esc", XK_Escape, 27},
    {"Delete", XK_Delete, 46},
    {"CapsLock", XK_Caps_Lock, 20},
};

TEST_F(X11Test, KeysOfAnotherClientShowAsTheirVirtualKeysWhileDown) {
    platform_->refresh();
    EXPECT_FALSE(platform_->anyDown());
    for (const KeyCase& key : kKeys) {
        SCOPED_TRACE(key.name);
        userKey(key.sym, true);
        platform_->refresh();
        EXPECT_TRUE(platform_->isDown(key.vk));
        EXPECT_TRUE(platform_->anyDown());
        for (const KeyCase& other : kKeys) {
            if (other.vk != key.vk) {
                EXPECT_FALSE(platform_->isDown(other.vk)) << "also down: " << other.name;
            }
        }
        for (int vk = 58; vk <= 64; ++vk) {
            EXPECT_FALSE(platform_->isDown(vk)) << vk;
        }

        userKey(key.sym, false);
        platform_->refresh();
        EXPECT_FALSE(platform_->isDown(key.vk));
        EXPECT_FALSE(platform_->anyDown());
    }
}

TEST_F(X11Test, ReadingIsTakenByRefreshNotByIsDown) {
    userKey(XK_F3, true);
    EXPECT_FALSE(platform_->isDown(114)) << "no reading taken yet";
    platform_->refresh();
    userKey(XK_F3, false);
    EXPECT_TRUE(platform_->isDown(114)) << "the reading stays until the next refresh";
    platform_->refresh();
    EXPECT_FALSE(platform_->isDown(114));
}

TEST_F(X11Test, BothShiftsTogetherAndOneReleasedStillCountAsShift) {
    userKey(XK_Shift_L, true);
    userKey(XK_Shift_R, true);
    userKey(XK_Shift_L, false);
    platform_->refresh();
    EXPECT_TRUE(platform_->isDown(16));
    userKey(XK_Shift_R, false);
    platform_->refresh();
    EXPECT_FALSE(platform_->isDown(16));
}

TEST_F(X11Test, KeysFollowAKeyboardMappingChangedMeanwhile) {
    // Another keycode becomes a second F3 key, as a layout switch or xmodmap would make it.
    const std::vector<KeySym> before = keyboardMapping();
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(user_, &minCode, &maxCode);
    int perCode = static_cast<int>(before.size()) / (maxCode - minCode + 1);
    int spare = 0;
    for (int code = maxCode; code >= minCode && spare == 0; --code) {
        const auto row = before.begin() + (code - minCode) * perCode;
        if (std::all_of(row, row + perCode, [](KeySym s) { return s == NoSymbol; })) {
            spare = code;
        }
    }
    ASSERT_NE(spare, 0);
    platform_->refresh();
    KeySym f3 = XK_F3;
    XChangeKeyboardMapping(user_, spare, 1, &f3, 1);
    XSync(user_, False);

    XTestFakeKeyEvent(user_, static_cast<unsigned>(spare), True, CurrentTime);
    XSync(user_, False);
    platform_->refresh();
    EXPECT_TRUE(platform_->isDown(114));
    XTestFakeKeyEvent(user_, static_cast<unsigned>(spare), False, CurrentTime);

    std::vector<KeySym> empty(static_cast<std::size_t>(perCode), NoSymbol);
    XChangeKeyboardMapping(user_, spare, perCode, empty.data(), 1);
    XSync(user_, False);
}

TEST_F(X11Test, KeyGoingDownWakesTheSocketAndCallsTheActivityFunctionOnce) {
    int wakes = 0;
    platform_->onKeyActivity([&] { ++wakes; });
    const int fd = platform_->connectionFd();
    platform_->processEvents();
    ASSERT_EQ(wakes, 0);

    // Pointer motion and clicks are no key activity; motion is reported on its own.
    int motions = 0;
    ASSERT_TRUE(platform_->onPointerMotion([&] { ++motions; }));
    XTestFakeButtonEvent(user_, 1, True, CurrentTime);
    XTestFakeButtonEvent(user_, 1, False, CurrentTime);
    XSync(user_, False);
    EXPECT_FALSE(readable(fd, 200ms));
    XTestFakeMotionEvent(user_, -1, 10, 10, CurrentTime);
    XTestFakeMotionEvent(user_, -1, 20, 30, CurrentTime);
    XSync(user_, False);
    ASSERT_TRUE(readable(fd, 2s));
    std::this_thread::sleep_for(100ms);  // let both arrive
    platform_->processEvents();
    EXPECT_EQ(wakes, 0);
    EXPECT_EQ(motions, 1);
    EXPECT_FALSE(readable(fd, 0ms));

    // A reading takes the presses queued before it: the poll that reads is awake already,
    // and the socket is left drained for the next press.
    platform_->refresh();
    userKey(XK_d, true);
    platform_->refresh();
    EXPECT_TRUE(platform_->wentDown(68));
    EXPECT_EQ(wakes, 0);
    EXPECT_FALSE(readable(fd, 0ms));
    userKey(XK_d, false);
    platform_->refresh();

    userKey(XK_a, true);
    ASSERT_TRUE(readable(fd, 2s));
    platform_->processEvents();
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(readable(fd, 0ms)) << "processEvents leaves the socket drained";

    // Letting go is no activity; two presses between two calls wake once.
    userKey(XK_a, false);
    platform_->processEvents();
    EXPECT_EQ(wakes, 1);
    userKey(XK_b, true);
    userKey(XK_c, true);
    ASSERT_TRUE(readable(fd, 2s));
    std::this_thread::sleep_for(100ms);  // let both arrive
    platform_->processEvents();
    EXPECT_EQ(wakes, 2);
}

// The program may be busy (a click run, a loaded machine) while a key goes down and up again:
// the next reading still sees that press, once.
TEST_F(X11Test, APressOverBeforeTheReadingIsDownInThatReadingOnly) {
    platform_->refresh();
    userKey(XK_Control_L, true);
    userKey(XK_a, true);
    userKey(XK_a, false);
    userKey(XK_Control_L, false);
    platform_->refresh();
    EXPECT_TRUE(platform_->isDown(17));
    EXPECT_TRUE(platform_->isDown(65));
    EXPECT_TRUE(platform_->wentDown(65));
    EXPECT_TRUE(platform_->anyDown());
    EXPECT_FALSE(platform_->isDown(66));
    platform_->refresh();
    EXPECT_FALSE(platform_->isDown(17));
    EXPECT_FALSE(platform_->isDown(65));
    EXPECT_FALSE(platform_->wentDown(65));
    EXPECT_FALSE(platform_->anyDown());

    // The same once the activity function has taken the events off the socket.
    userKey(XK_F3, true);
    userKey(XK_F3, false);
    ASSERT_TRUE(readable(platform_->connectionFd(), 2s));
    platform_->processEvents();
    platform_->refresh();
    EXPECT_TRUE(platform_->isDown(114));
    platform_->refresh();
    EXPECT_FALSE(platform_->isDown(114));
}

// The poll woken by a press reads the keys inside the activity function without asking the
// server again; that reading must still know every key down, also one held since before the
// backend opened, and a tap already over.
TEST_F(X11Test, TheReadingInsideTheActivityFunctionKnowsEveryKeyDown) {
    userKey(XK_Shift_L, true);
    platform_ = platform::x11::X11Platform::open(nullptr, testDisplay());
    ASSERT_TRUE(platform_);
    struct Reading {
        bool shift, f3, f3WentDown, f4;
    };
    std::vector<Reading> readings;
    platform_->onKeyActivity([&] {
        platform_->refresh();
        readings.push_back({platform_->isDown(16), platform_->isDown(114),
                            platform_->wentDown(114), platform_->isDown(115)});
    });

    userKey(XK_F3, true);
    ASSERT_TRUE(readable(platform_->connectionFd(), 2s));
    platform_->processEvents();
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_TRUE(readings[0].shift) << "held before the backend opened";
    EXPECT_TRUE(readings[0].f3);
    EXPECT_TRUE(readings[0].f3WentDown);

    userKey(XK_F3, false);
    userKey(XK_Shift_L, false);
    userKey(XK_F4, true);
    userKey(XK_F4, false);
    // The releases come before the one press that wakes.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (readings.size() < 2 && std::chrono::steady_clock::now() < until) {
        if (readable(platform_->connectionFd(), 100ms)) {
            platform_->processEvents();
        }
    }
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_FALSE(readings[1].shift);
    EXPECT_FALSE(readings[1].f3);
    EXPECT_TRUE(readings[1].f4) << "a tap over before the wake is down in its reading";

    // Outside the activity function a reading asks the server, and agrees.
    platform_->refresh();
    EXPECT_FALSE(platform_->anyDown());
}

TEST_F(X11Test, AHeldKeyIsOnePressWhateverItsAutoRepeat) {
    platform_->refresh();
    userKey(XK_F5, true);
    platform_->refresh();
    EXPECT_TRUE(platform_->isDown(116));
    EXPECT_TRUE(platform_->wentDown(116));
    // The repeat of a held key comes as presses without releases.
    userKey(XK_F5, true);
    userKey(XK_F5, true);
    platform_->refresh();
    EXPECT_TRUE(platform_->isDown(116));
    EXPECT_FALSE(platform_->wentDown(116));
    userKey(XK_F5, true);
    userKey(XK_F5, false);
    platform_->refresh();
    EXPECT_FALSE(platform_->isDown(116)) << "a repeat just before the release is no new press";
    EXPECT_FALSE(platform_->wentDown(116));
}

TEST_F(X11Test, KeysTypedByTheProgramItselfAreNoPresses) {
    platform_->refresh();
    platform_->send({{U'a'}, {U'F'}, {NamedKey::F3}});
    platform_->refresh();
    for (int vk : {16, 65, 70, 114}) {
        EXPECT_FALSE(platform_->isDown(vk)) << vk;
        EXPECT_FALSE(platform_->wentDown(vk)) << vk;
    }
    // A user's press right after is one.
    userKey(XK_a, true);
    userKey(XK_a, false);
    platform_->refresh();
    EXPECT_TRUE(platform_->wentDown(65));
}

TEST_F(X11Test, NoActivityMeansNoCall) {
    int wakes = 0;
    platform_->onKeyActivity([&] { ++wakes; });
    for (int i = 0; i < 5; ++i) {
        platform_->refresh();
        platform_->processEvents();
    }
    EXPECT_FALSE(readable(platform_->connectionFd(), 100ms));
    platform_->processEvents();
    EXPECT_EQ(wakes, 0);
}

// Quick hands: the modifiers are read down, then the key goes down and up and the modifiers are
// let go before the next reading. The press keeps the modifiers it was made with, whether the
// reading asks the server or is the one inside the activity function.
TEST_F(X11Test, APressKeepsTheModifiersItWasMadeWith) {
    using platform::PressModifiers;
    struct Case {
        const char* what;
        std::vector<KeySym> modifiers;
        PressModifiers expected;
    };
    const Case cases[] = {
        {"Ctrl", {XK_Control_L}, {true, false}},
        {"right Shift", {XK_Shift_R}, {false, true}},
        {"Ctrl+Shift", {XK_Control_R, XK_Shift_L}, {true, true}},
        {"nothing", {}, {}},
    };
    PressModifiers inWake;
    bool woken = false;
    for (const bool wake : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (wake ? ", read when woken" : ", read later"));
            platform_->onKeyActivity(nullptr);
            platform_->refresh();
            for (KeySym m : c.modifiers) {
                userKey(m, true);
            }
            platform_->refresh();
            platform_->processEvents();
            woken = false;
            platform_->onKeyActivity([&] {
                platform_->refresh();
                woken = platform_->wentDown(115);
                inWake = platform_->modifiersAtPress(115);
            });
            if (!wake) {
                platform_->onKeyActivity(nullptr);
            }
            userKey(XK_F4, true);
            userKey(XK_F4, false);
            for (KeySym m : c.modifiers) {
                userKey(m, false);
            }
            if (wake) {
                const auto until = std::chrono::steady_clock::now() + 5s;
                while (!woken && std::chrono::steady_clock::now() < until) {
                    if (readable(platform_->connectionFd(), 100ms)) {
                        platform_->processEvents();
                    }
                }
                ASSERT_TRUE(woken);
                EXPECT_EQ(inWake, c.expected);
            } else {
                platform_->refresh();
                EXPECT_TRUE(platform_->wentDown(115));
                EXPECT_EQ(platform_->modifiersAtPress(115), c.expected);
            }
        }
    }

    // The key first, the modifier only after it: a plain F4.
    platform_->onKeyActivity(nullptr);
    platform_->refresh();
    userKey(XK_F4, true);
    userKey(XK_Control_L, true);
    userKey(XK_F4, false);
    userKey(XK_Control_L, false);
    platform_->refresh();
    EXPECT_TRUE(platform_->wentDown(115));
    EXPECT_EQ(platform_->modifiersAtPress(115), PressModifiers{});
}

}  // namespace
}  // namespace tapvane::x11test
