// The hotkeys as GNOME custom shortcuts in a real headless GNOME Shell session: written through
// CustomKeybindings into the session's dconf, grabbed by the shell for the media-keys plugin,
// and pressed as keys through mutter's remote desktop. The command each shortcut runs is a
// stand-in for the program that records its arguments and when it started, from a folder whose
// name needs quoting.

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "gnome_session.h"
#include "platform/gnome/gnome_keybindings.h"
#include "wayland/child_process.h"

namespace tapvane::gnometest {
namespace {

using namespace std::chrono_literals;
using platform::Chord;
using platform::gnome::CustomKeybindings;

std::unique_ptr<GnomeSession> gSession;
std::string gSkipReason;

class GnomeSessionEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!GnomeSession::installed()) {
            gSkipReason =
                "gnome-shell or gsd-media-keys is not installed: no GNOME session can run";
            return;
        }
        std::string error;
        gSession = GnomeSession::start(&error);
        ASSERT_TRUE(gSession) << error;
        for (const auto& [what, after] : gSession->timings()) {
            std::cout << "[ figure ] " << what << " up after " << after.count() << " ms\n";
        }
    }
    void TearDown() override { gSession.reset(); }
};

struct Key {
    Chord chord;
    const char* accelerator;
    std::vector<unsigned> modifiers;
    unsigned code;
};

const Key kCtrlF3{{114, true, false}, "<Control>F3", {KEY_LEFTCTRL}, KEY_F3};
const Key kShiftF2{{113, false, true}, "<Shift>F2", {KEY_LEFTSHIFT}, KEY_F2};
const Key kF6{{117, false, false}, "F6", {}, KEY_F6};
const Key kCtrlShiftF7{{118, true, true}, "<Control><Shift>F7", {KEY_LEFTCTRL, KEY_LEFTSHIFT},
                       KEY_F7};

class GnomeSessionShortcuts : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!gSkipReason.empty()) {
            GTEST_SKIP() << gSkipReason;
        }
        ASSERT_TRUE(gSession) << "the GNOME session did not start";
        ASSERT_TRUE(CustomKeybindings::available()) << "GNOME's schemas are not installed";
        // The stand-in program, in a folder whose name GNOME must take as one word.
        const std::filesystem::path folder =
            std::filesystem::path(gSession->dir()) / "我的 程序 it's";
        std::filesystem::create_directories(folder);
        program_ = (folder / "Tapvane").string();
        log_ = gSession->dir() + "/presses-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        {
            std::ofstream script(program_);
            script << "#!/bin/bash\nprintf '%s %s\\n' \"$*\" \"$EPOCHREALTIME\" >> '" << log_
                   << "'\n";
        }
        chmod(program_.c_str(), 0755);
    }
    void TearDown() override {
        // The shell lets the keys go before the next test grabs them again.
        if (gSession && !program_.empty()) {
            const std::size_t mark = gSession->grabMark();
            CustomKeybindings shortcuts(program_, owner());
            const bool had = !shortcuts.current().empty();
            shortcuts.set({});
            if (had) {
                EXPECT_TRUE(gSession->waitForRelease(mark));
            }
        }
    }

    static std::string owner() {
        return std::string("e2e") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // Writes the shortcuts and waits until the shell holds each key.
    void bind(CustomKeybindings& shortcuts, const std::vector<Key>& keys) {
        const std::size_t mark = gSession->grabMark();
        std::vector<Chord> chords;
        for (const Key& k : keys) {
            chords.push_back(k.chord);
        }
        ASSERT_TRUE(shortcuts.set(chords)) << shortcuts.problem();
        for (const Key& k : keys) {
            ASSERT_TRUE(gSession->waitForGrab(mark, k.accelerator))
                << "the shell never grabbed " << k.accelerator << "\n"
                << gSession->logs();
        }
    }

    // The lines the stand-in program wrote: its arguments, and when it started.
    std::vector<std::pair<std::string, double>> runs() const {
        std::vector<std::pair<std::string, double>> out;
        std::istringstream text(wltest::readFile(log_));
        std::string line;
        while (std::getline(text, line)) {
            const std::size_t space = line.rfind(' ');
            out.emplace_back(line.substr(0, space), std::atof(line.c_str() + space + 1));
        }
        return out;
    }

    // Waits until the program has run `count` times in all.
    bool waitForRuns(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (runs().size() < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::chrono::system_clock::time_point press(const Key& key) {
        std::string error;
        const auto at = gSession->tap(key.modifiers, key.code, &error);
        EXPECT_EQ(error, "");
        return at;
    }

    static std::vector<std::string> argumentsOf(
        const std::vector<std::pair<std::string, double>>& runs) {
        std::vector<std::string> out;
        for (const auto& r : runs) {
            out.push_back(r.first);
        }
        return out;
    }

    std::string program_;
    std::string log_;
};

// Each press of a registered chord runs the program once, with that chord's token, however the
// chord is held (one modifier, two, none); the time from the key to the program's start is
// printed.
TEST_F(GnomeSessionShortcuts, EachPressRunsTheProgramOnceWithItsChordsToken) {
    CustomKeybindings shortcuts(program_, owner());
    bind(shortcuts, {kCtrlF3, kShiftF2, kF6, kCtrlShiftF7});
    const std::vector<const Key*> presses = {&kCtrlF3, &kShiftF2, &kCtrlF3,     &kF6,
                                             &kCtrlF3, &kF6,      &kCtrlShiftF7};
    std::vector<std::string> expected;
    std::vector<double> delays;
    for (const Key* key : presses) {
        const auto at = press(*key);
        expected.push_back("--press " + platform::gnome::pressToken(key->chord));
        ASSERT_TRUE(waitForRuns(expected.size()))
            << "no run for " << key->accelerator << "\n"
            << gSession->logs();
        const double pressed =
            std::chrono::duration<double>(at.time_since_epoch()).count();
        delays.push_back((runs().back().second - pressed) * 1000);
    }
    // One more press ends the run: whatever an earlier press started twice is in by then.
    press(kF6);
    expected.push_back("--press 117");
    ASSERT_TRUE(waitForRuns(expected.size()));
    EXPECT_EQ(argumentsOf(runs()), expected);

    std::sort(delays.begin(), delays.end());
    std::cout << "[ figure ] key press to the shortcut's command starting: min " << delays.front()
              << " ms, median " << delays[delays.size() / 2] << " ms, max " << delays.back()
              << " ms over " << delays.size() << " presses\n";
}

// A chord that leaves the list is let go by the shell: pressing it runs nothing, while the
// chords still listed go on running the program.
TEST_F(GnomeSessionShortcuts, AChordThatLeavesTheListRunsNothing) {
    CustomKeybindings shortcuts(program_, owner());
    bind(shortcuts, {kCtrlF3, kF6});
    press(kCtrlF3);
    ASSERT_TRUE(waitForRuns(1)) << gSession->logs();

    const std::size_t mark = gSession->grabMark();
    ASSERT_TRUE(shortcuts.set({kF6.chord})) << shortcuts.problem();
    ASSERT_TRUE(gSession->waitForRelease(mark)) << "the shell never let a key go\n"
                                                << gSession->logs();
    press(kCtrlF3);
    press(kF6);
    ASSERT_TRUE(waitForRuns(2)) << gSession->logs();
    EXPECT_EQ(argumentsOf(runs()), (std::vector<std::string>{"--press 114:c", "--press 117"}));
}

}  // namespace
}  // namespace tapvane::gnometest

int main(int argc, char** argv) {
    // The session runs as nobody (the shell is no program for root); started by root, the test
    // process becomes nobody too, so the session's settings, folders and the commands it runs
    // are all one user's.
    if (!tapvane::wltest::becomeNobody()) {
        std::cerr << "cannot change to the user nobody\n";
        return 1;
    }
    prctl(PR_SET_DUMPABLE, 1);
    if (chdir("/") != 0) {
        return 1;
    }
    // Until the private session runs there is none, so nothing reaches a real desktop.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new tapvane::gnometest::GnomeSessionEnvironment);
    return RUN_ALL_TESTS();
}
