// The desktop portals of a real headless GNOME 43 session: what the portal offers, the
// program's remote input (PortalInput with positions relative to the stream, as GNOME takes
// them) through the consent dialog, answered over the accessibility bus, clicking and typing
// into a real window where it was aimed; and the program itself asking for that consent at
// its start.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "consent_dialog.h"
#include "gnome_environment.h"
#include "model/key_sequence.h"
#include "platform/portal/portal_bus.h"
#include "platform/portal/portal_input.h"
#include "program_in_desktop.h"
#include "wayland/recorder_client.h"

namespace tapvane::portaltest {
namespace {

using namespace std::chrono_literals;
using platform::portal::PortalBus;
using platform::portal::PortalInput;
using platform::portal::Stream;
using wltest::kPatience;
using wltest::Recorder;

class GnomePortal : public GnomeTest {
  protected:
    void SetUp() override {
        GnomeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        std::string error;
        bus_ = PortalBus::open(&error);
        ASSERT_TRUE(bus_) << error;
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tapvane-gnome-state-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        state_ = pattern;
    }
    void TearDown() override {
        input_.reset();
        bus_.reset();
        if (!state_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(state_, ignored);
        }
    }

    // Reads the bus until `done` holds; false after kPatience.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!done()) {
            if (!bus_->processEvents() || std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // The program's remote input as its GNOME desktop makes it, started, with the consent
    // dialog answered; "" or what went wrong with the dialog.
    std::string startInput(ConsentAnswer answer) {
        input_ = std::make_unique<PortalInput>(*bus_, PortalInput::Options{state_, true});
        std::future<std::string> answered =
            std::async(std::launch::async, [answer] { return answerConsentDialog(answer); });
        input_->start();
        // The dialog comes after Start, which the bus sends as the answers come in.
        pumpUntil([&] {
            return answered.wait_for(0s) == std::future_status::ready &&
                   input_->state() != PortalInput::State::Starting;
        });
        return answered.get();
    }

    std::unique_ptr<PortalBus> bus_;
    std::unique_ptr<PortalInput> input_;
    std::string state_;
};

TEST_F(GnomePortal, OffersRemoteDesktopAndScreenCastButNoGlobalShortcuts) {
    for (const char* interface :
         {"org.freedesktop.portal.RemoteDesktop", "org.freedesktop.portal.ScreenCast"}) {
        const std::uint32_t version = bus_->version(interface);
        std::cout << "[ figure ] " << interface << " version " << version << "\n";
        EXPECT_GE(version, 1u) << interface << " is not offered\n" << session().logs();
    }
    EXPECT_EQ(bus_->version("org.freedesktop.portal.GlobalShortcuts"), 0u);
}

// Every session asks; the "Allow remote interaction" switch is off at first, and without it
// the desktop shares the monitor but grants no keyboard and no pointer.
TEST_F(GnomePortal, TheConsentDialogsAnswersGiveTheInputOrSayWhyNot) {
    struct Case {
        ConsentAnswer answer;
        PortalInput::State state;
        const char* problem;
    };
    const Case cases[] = {
        {ConsentAnswer::ShareScreen, PortalInput::State::Failed,
         "the desktop did not grant the keyboard and the pointer"},
        {ConsentAnswer::Cancel, PortalInput::State::Failed, "the desktop refused remote input"},
        {ConsentAnswer::Allow, PortalInput::State::Ready, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        EXPECT_EQ(startInput(c.answer), "") << session().logs();
        EXPECT_EQ(input_->state(), c.state);
        EXPECT_EQ(input_->problem(), c.problem);
        // Whatever the answer, the dialog is gone.
        EXPECT_TRUE(pumpUntil([] { return !consentDialogOpen(); }));
    }
    EXPECT_EQ(
        input_->streams(),
        (std::vector<Stream>{{input_->streams().at(0).node, {0, 0}, kGnomeWidth, kGnomeHeight}}));
    // Portal 1.16 offers RemoteDesktop version 1: no token to keep the consent with.
    EXPECT_FALSE(std::filesystem::exists(input_->tokenFile()));
}

TEST_F(GnomePortal, TheProgramsInputClicksWhereAimedAndTypesItsText) {
    Recorder recorder("tapvane-gnome", recorderProgram());
    const std::string size =
        "size " + std::to_string(kGnomeWidth) + " " + std::to_string(kGnomeHeight);
    ASSERT_TRUE(recorder.waitForLine(size))
        << ::testing::PrintToString(recorder.lines()) << session().logs();
    ASSERT_EQ(startInput(ConsentAnswer::Allow), "") << session().logs();
    ASSERT_EQ(input_->state(), PortalInput::State::Ready) << input_->problem();
    ASSERT_TRUE(pumpUntil([] { return !consentDialogOpen(); }));

    // The window fills the only monitor, so its surface coordinates are the desktop's. Until
    // the consent dialog has left the screen a click may reach nothing: the first is repeated
    // until one arrives.
    struct Click {
        platform::Point at;
        platform::Button button;
        const char* seen;
    };
    const Click clicks[] = {{{100, 200}, platform::Button::Left, "press 100 200 L -"},
                            {{1279, 719}, platform::Button::Left, "press 1279 719 L -"},
                            {{0, 0}, platform::Button::Left, "press 0 0 L -"},
                            {{640, 360}, platform::Button::Right, "press 640 360 R -"}};
    const auto clicked = [&recorder](const std::string& seen, std::size_t from) {
        const std::vector<std::string> lines = recorder.lines();
        return std::find(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(), seen) !=
               lines.end();
    };
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    bool first = true;
    for (const Click& c : clicks) {
        const std::size_t from = recorder.lines().size();
        do {
            input_->moveTo(c.at);
            input_->press(c.button);
            input_->release(c.button);
            const auto waited = std::chrono::steady_clock::now() + 500ms;
            while (first && !clicked(c.seen, from) && std::chrono::steady_clock::now() < waited) {
                std::this_thread::sleep_for(20ms);
            }
        } while (first && !clicked(c.seen, from) && std::chrono::steady_clock::now() < deadline);
        first = false;
        EXPECT_TRUE(recorder.waitForLine(c.seen, from))
            << c.seen << ::testing::PrintToString(recorder.lines());
    }

    // A line's text as the click run types it, once the window has the keyboard: GNOME adds
    // Shift where the layout (us) needs it. Headless mutter gives the keyboard to a window on
    // its own terms (a click from a RemoteDesktop pointer does not), so without the focus the
    // text has nowhere to go.
    if (!recorder.waitForLine("focus")) {
        GTEST_SKIP() << "mutter never gave the recorder the keyboard: the text is not checked\n"
                     << ::testing::PrintToString(recorder.lines());
    }
    const auto strokes = parseKeySequence("aB!{ENTER}z");
    ASSERT_TRUE(strokes);
    const std::size_t from = recorder.lines().size();
    input_->send(*strokes);
    ASSERT_TRUE(recorder.waitForLine("key z - z", from))
        << ::testing::PrintToString(recorder.lines()) << session().logs();
    std::vector<std::string> keys;
    for (const std::string& l : recorder.linesStartingWith("key ", from)) {
        if (l.rfind("key Shift", 0) != 0) {
            keys.push_back(l);
        }
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"key a - a", "key B S B", "key exclam S !",
                                              "key Return - \\x0d", "key z - z"}))
        << ::testing::PrintToString(recorder.lines());
}

}  // namespace
}  // namespace tapvane::portaltest

namespace tapvane::portaltest {
namespace {

// The program in a folder of its own, started inside the GNOME session as a user of that
// desktop starts it.
class ProgramInGnome : public ProgramInDesktop {
  public:
    explicit ProgramInGnome(const std::string& from)
        : ProgramInDesktop(from, "tapvane-gnome-program",
                           {"XDG_CURRENT_DESKTOP=GNOME", "XDG_SESSION_TYPE=wayland"}) {}
};

// The whole program on GNOME 43 without XWayland: no key has been pressed when the desktop asks
// for the consent, the user is told why hotkeys need GNOME's custom shortcuts there, and what
// the answer gave.
TEST_F(GnomePortal, TheProgramAsksForTheConsentAtItsStartAndSaysWhatDoesNotWork) {
    if (programFolder().empty()) {
        GTEST_SKIP() << "the program is not built";
    }
    struct Case {
        ConsentAnswer answer;
        const char* told;
    };
    const Case cases[] = {
        {ConsentAnswer::ShareScreen, "无法发送点击和文字：桌面没有允许远程交互"},
        {ConsentAnswer::Allow, "remote input granted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        ProgramInGnome program(programFolder());
        ASSERT_TRUE(program.start(session()));
        EXPECT_EQ(answerConsentDialog(c.answer), "") << program.errors() << session().logs();
        EXPECT_TRUE(program.waitForError(c.told)) << program.errors() << session().logs();
        const std::string errors = program.errors();
        EXPECT_NE(errors.find("无法直接使用全局热键：GNOME 48 之前的桌面门户没有全局快捷键接口"),
                  std::string::npos)
            << errors;
        EXPECT_NE(errors.find("登记为 GNOME 的自定义快捷键"), std::string::npos) << errors;
        EXPECT_TRUE(pumpUntil([] { return !consentDialogOpen(); }));
    }
}

// The hotkeys' route on GNOME before 48: the command a custom shortcut runs hands the press to
// the running program, whose click lands where the line says, in another program's window. A
// key the list does not hold is refused, and clicks nothing.
TEST_F(GnomePortal, APressTheShortcutsCommandHandsInClicksItsLine) {
    if (programFolder().empty()) {
        GTEST_SKIP() << "the program is not built";
    }
    Recorder recorder("tapvane-gnome", recorderProgram());
    ASSERT_TRUE(recorder.waitForLine("size " + std::to_string(kGnomeWidth) + " " +
                                     std::to_string(kGnomeHeight)))
        << session().logs();
    ProgramInGnome program(programFolder());
    // Away from the middle of the screen, where the program's own window opens.
    program.write("Tapvane.txt", "  1000   600   \xb5\xa5\xbb\xf7.\xd7\xf3\xbc\xfc  F3  \r\n");
    program.write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
    ASSERT_TRUE(program.start(session()));
    ASSERT_EQ(answerConsentDialog(ConsentAnswer::Allow), "") << program.errors();
    ASSERT_TRUE(program.waitForError("remote input granted")) << program.errors();
    ASSERT_TRUE(pumpUntil([] { return !consentDialogOpen(); }));

    const auto clicks = [&recorder] {
        const std::vector<std::string> lines = recorder.lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), "press 1000 600 L -"));
    };
    // Until the program has read its list, and the dialog has left the screen, a press may
    // click nothing: the first is repeated until one clicks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (clicks() == 0 && std::chrono::steady_clock::now() < deadline) {
        program.press(session(), "114");
        const auto waited = std::chrono::steady_clock::now() + 500ms;
        while (clicks() == 0 && std::chrono::steady_clock::now() < waited) {
            std::this_thread::sleep_for(20ms);
        }
    }
    ASSERT_GT(clicks(), 0) << ::testing::PrintToString(recorder.lines()) << program.errors();

    constexpr int kPresses = 20;
    const int before = clicks();
    for (int i = 1; i <= kPresses; ++i) {
        ASSERT_EQ(program.press(session(), "114"), 0) << program.errors();
        ASSERT_TRUE(recorder.waitFor([&](const std::vector<std::string>& lines) {
            return std::count(lines.begin(), lines.end(), "press 1000 600 L -") >= before + i;
        })) << "press "
            << i << " gave no click\n"
            << program.errors();
    }
    // F4 is not in the list; Ctrl+F3 is another chord.
    EXPECT_EQ(program.press(session(), "115"), 1);
    EXPECT_EQ(program.press(session(), "114:c"), 1);
    EXPECT_EQ(clicks(), before + kPresses);
}

}  // namespace
}  // namespace tapvane::portaltest
