// The desktop portals of a real headless KDE Plasma session, driven straight over D-Bus by the
// test itself: what the portal offers, and input through a RemoteDesktop session reaching a
// real window where it was aimed.

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kde_client.h"
#include "kde_environment.h"
#include "wayland/recorder_client.h"

namespace tapvane::portaltest {
namespace {

using namespace std::chrono_literals;
using wltest::kPatience;
using wltest::Recorder;
using namespace kdeclient;

class KdePortal : public KdeTest {};

TEST_F(KdePortal, OffersGlobalShortcutsRemoteDesktopAndScreenCast) {
    PortalBus bus;
    ASSERT_TRUE(bus.connected());
    for (const char* interface : {kGlobalShortcuts, kRemoteDesktop, kScreenCast}) {
        const uint32_t version = bus.version(interface);
        std::cout << "[ figure ] " << interface << " version " << version << "\n";
        EXPECT_GE(version, 1u) << interface << " is not offered";
    }
}

TEST_F(KdePortal, RecorderWindowFillsTheOutput) {
    Recorder recorder("tapvane-kde", recorderProgram());
    EXPECT_TRUE(recorder.waitForLine("size " + std::to_string(kOutputWidth) + " " +
                                     std::to_string(kOutputHeight)))
        << ::testing::PrintToString(recorder.lines()) << session().logs();
}

TEST_F(KdePortal, RemoteDesktopClicksAndTypesIntoTheWindowWhereAimed) {
    Recorder recorder("tapvane-kde", recorderProgram());
    ASSERT_TRUE(recorder.waitForLine("size " + std::to_string(kOutputWidth) + " " +
                                     std::to_string(kOutputHeight)))
        << ::testing::PrintToString(recorder.lines());
    PortalBus bus;
    ASSERT_TRUE(bus.connected());
    std::string error;
    const auto begun = std::chrono::steady_clock::now();
    auto rd = startRemoteDesktop(bus, "tapvane_rd_click", &error);
    ASSERT_TRUE(rd) << error << "\n" << session().logs();
    std::cout << "[ figure ] RemoteDesktop session started in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - begun)
                     .count()
              << " ms, devices " << rd->devices << ", stream node " << rd->stream << "\n";
    EXPECT_EQ(rd->devices & (kKeyboard | kPointer), kKeyboard | kPointer);

    // The window fills the only output, so its surface coordinates are the global ones.
    struct Click {
        int x;
        int y;
        int code;
        const char* seen;
    };
    const Click clicks[] = {{100, 200, BTN_LEFT, "press 100 200 L -"},
                            {1279, 719, BTN_LEFT, "press 1279 719 L -"},
                            {640, 360, BTN_RIGHT, "press 640 360 R -"}};
    for (const Click& c : clicks) {
        const std::size_t from = recorder.lines().size();
        EXPECT_EQ(pointerTo(bus, *rd, c.x, c.y), "");
        EXPECT_EQ(button(bus, *rd, c.code, true), "");
        EXPECT_EQ(button(bus, *rd, c.code, false), "");
        EXPECT_TRUE(recorder.waitForLine(c.seen, from))
            << c.seen << ::testing::PrintToString(recorder.lines());
    }

    // Keysyms: KWin adds Shift where the layout (us) needs it; one the layout lacks ("中")
    // is dropped without an error, so the next key is the next line.
    struct Typed {
        int keysym;
        const char* seen;  // nullptr: dropped
    };
    const Typed typed[] = {{0x61, "key a - a"},
                           {0x41, "key A S A"},
                           {0x21, "key exclam S !"},
                           {0x1004e2d, nullptr},  // 中
                           {0x62, "key b - b"}};
    const std::size_t from = recorder.lines().size();
    std::vector<std::string> expected;
    for (const Typed& t : typed) {
        EXPECT_EQ(key(bus, *rd, "NotifyKeyboardKeysym", t.keysym, true), "");
        EXPECT_EQ(key(bus, *rd, "NotifyKeyboardKeysym", t.keysym, false), "");
        if (t.seen != nullptr) {
            expected.push_back(t.seen);
        }
    }
    const auto keyLines = [&] {
        std::vector<std::string> keys;
        for (const std::string& l : recorder.linesStartingWith("key ", from)) {
            if (l.rfind("key Shift", 0) != 0) {
                keys.push_back(l);
            }
        }
        return keys;
    };
    EXPECT_TRUE(recorder.waitForLine("key b - b", from))
        << ::testing::PrintToString(recorder.lines());
    EXPECT_EQ(keyLines(), expected);
    bus.closeSession(rd->session);
}

// A key pressed through RemoteDesktop fires the bound shortcut: Activated on the press,
// Deactivated on the release. F7, which the program's tests leave alone: KWin keeps a closed
// session's keys for the rest of the session, so a later shortcut on the same key gets none.
TEST_F(KdePortal, GlobalShortcutGivenAtCreateSessionFiresOnItsKey) {
    PortalBus bus;
    ASSERT_TRUE(bus.connected());
    std::string error;
    auto shortcuts =
        createShortcuts(bus, "tapvane_hotkeys", {{"fire", "Start clicking", "F7"}}, &error);
    ASSERT_TRUE(shortcuts) << error << "\n" << session().logs();
    EXPECT_EQ(shortcuts->listed, (std::map<std::string, std::string>{{"fire", "F7"}}));
    auto rd = startRemoteDesktop(bus, "tapvane_rd_hotkey", &error);
    ASSERT_TRUE(rd) << error;

    const auto pressed = std::chrono::steady_clock::now();
    EXPECT_EQ(key(bus, *rd, "NotifyKeyboardKeycode", KEY_F7, true), "");
    EXPECT_TRUE(bus.waitUntil([&] { return bus.hasSignal("Activated", "fire"); }))
        << "no Activated for F7\n"
        << session().logs();
    EXPECT_FALSE(bus.hasSignal("Deactivated", "fire")) << "Deactivated before the release";
    EXPECT_EQ(key(bus, *rd, "NotifyKeyboardKeycode", KEY_F7, false), "");
    EXPECT_TRUE(bus.waitUntil([&] { return bus.hasSignal("Deactivated", "fire"); }))
        << "no Deactivated for F7";
    for (const ShortcutSignal& s : bus.shortcutSignals()) {
        std::cout << "[ figure ] " << s.member << " " << s.id << " "
                  << std::chrono::duration_cast<std::chrono::microseconds>(s.at - pressed).count()
                  << " us after the press was sent\n";
    }
    bus.closeSession(rd->session);
    bus.closeSession(shortcuts->session);
}

// A key KWin holds itself (Ctrl+F4 switches to desktop 4) is not given, though CreateSession
// and ListShortcuts both still name it: only KWin's own shortcut service (kglobalaccel, a
// component named after the session's token) tells, with no key for that shortcut.
TEST_F(KdePortal, AKeyKWinHoldsIsNotGivenThoughThePortalNamesIt) {
    PortalBus bus;
    ASSERT_TRUE(bus.connected());
    std::string error;
    auto shortcuts = createShortcuts(
        bus, "tapvane_taken", {{"taken", "Taken", "CTRL+F4"}, {"free", "Free", "CTRL+F5"}}, &error);
    ASSERT_TRUE(shortcuts) << error;
    EXPECT_EQ(shortcuts->listed,
              (std::map<std::string, std::string>{{"free", "Ctrl+F5"}, {"taken", "Ctrl+F4"}}));
    // Qt's key codes: Ctrl is 0x04000000, F5 0x01000034.
    const auto bound = bus.boundKeys("tapvane_taken");
    EXPECT_EQ(bound, (std::map<std::string, std::vector<int>>{{"free", {0x04000000 | 0x01000034}},
                                                              {"taken", {0}}}));

    auto rd = startRemoteDesktop(bus, "tapvane_rd_taken", &error);
    ASSERT_TRUE(rd) << error;
    chord(bus, *rd, {KEY_LEFTCTRL, KEY_F4});
    chord(bus, *rd, {KEY_LEFTCTRL, KEY_F5});
    // The free one, pressed second, fires; by then the taken one would have.
    EXPECT_TRUE(bus.waitUntil([&] { return bus.hasSignal("Deactivated", "free"); }));
    EXPECT_FALSE(bus.hasSignal("Activated", "taken"));
    bus.closeSession(rd->session);
    bus.closeSession(shortcuts->session);
}

}  // namespace
}  // namespace tapvane::portaltest

namespace tapvane::portaltest {
namespace {

// The whole program on KDE Plasma: its hotkey, pressed on a keyboard of the test's own
// RemoteDesktop session while another program's window has the focus, reaches it through the
// GlobalShortcuts portal; its click and its text reach that window through its own
// RemoteDesktop session. Every press gives one click at the line's place and the line's text.
TEST_F(KdePortal, TheProgramsHotkeyClicksItsLineAndTypesItsText) {
    if (programFolder().empty()) {
        GTEST_SKIP() << "the program is not built";
    }
    Recorder recorder("tapvane-kde-target", recorderProgram());
    ASSERT_TRUE(recorder.waitForLine("size " + std::to_string(kOutputWidth) + " " +
                                     std::to_string(kOutputHeight)));
    ProgramInKde program(programFolder());
    // Away from where KWin puts the program's own window, which would take the click.
    program.write("Tapvane.txt", "  1000   600   \xb5\xa5\xbb\xf7.\xd7\xf3\xbc\xfc  F3  ab\r\n");
    program.write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
    ASSERT_TRUE(program.start(session()));

    PortalBus bus;
    ASSERT_TRUE(bus.connected());
    std::string error;
    auto rd = startRemoteDesktop(bus, "tapvane_rd_user", &error);
    ASSERT_TRUE(rd) << error;
    const auto clicks = [&recorder] {
        const std::vector<std::string> lines = recorder.lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), "press 1000 600 L -"));
    };
    // The user's click on the other program gives it the keyboard.
    const auto focusTarget = [&] {
        EXPECT_EQ(pointerTo(bus, *rd, 1270, 710), "");
        EXPECT_EQ(button(bus, *rd, BTN_LEFT, true), "");
        EXPECT_EQ(button(bus, *rd, BTN_LEFT, false), "");
    };
    // Until the program has its hotkey, a press reaches the focused window instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (clicks() == 0 && std::chrono::steady_clock::now() < deadline) {
        focusTarget();
        chord(bus, *rd, {KEY_F3});
        const auto waited = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (clicks() == 0 && std::chrono::steady_clock::now() < waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_GT(clicks(), 0) << "no press of F3 clicked\n"
                           << ::testing::PrintToString(recorder.lines()) << program.errors();

    constexpr int kPresses = 200;
    const int before = clicks();
    const std::size_t from = recorder.lines().size();
    for (int i = 1; i <= kPresses; ++i) {
        chord(bus, *rd, {KEY_F3});
        ASSERT_TRUE(recorder.waitFor([&](const std::vector<std::string>& lines) {
            return std::count(lines.begin(), lines.end(), "press 1000 600 L -") >= before + i;
        })) << "press " << i << " gave no click\n"
            << ::testing::PrintToString(recorder.linesStartingWith("", from)) << program.errors();
    }
    ASSERT_TRUE(recorder.waitFor([&](const std::vector<std::string>& lines) {
        return std::count(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(),
                          "key b - b") >= kPresses;
    })) << ::testing::PrintToString(recorder.linesStartingWith("key ", from));
    const std::vector<std::string> keys = recorder.linesStartingWith("key ", from);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "key a - a"), kPresses);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "key b - b"), kPresses);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "key F3 - "), 0) << "F3 reached the window";
    EXPECT_EQ(clicks(), before + kPresses) << "a press clicked more than once";
    bus.closeSession(rd->session);
}

}  // namespace
}  // namespace tapvane::portaltest
