// The program's text on KDE Plasma, end to end: what the keyboard layout lacks (Chinese, "é" on
// a US layout) arrives through the clipboard in its place in the text, the user's clipboard is
// what it was afterwards, and a modifier the user still holds from the hotkey does not reach the
// text. The window of another program records what it gets and pastes on Ctrl+V as an editor
// does; the user's keyboard is a RemoteDesktop session of the test's own.

#include <iostream>

#include "clipboard_owner.h"
#include "kde_environment.h"
#include "kde_client.h"

namespace tapvane::portaltest {
namespace {

using namespace kdeclient;
using wltest::Recorder;

// 单击.左键 (a left click) in the list file's code page.
constexpr const char* kLeftClick = "\xb5\xa5\xbb\xf7.\xd7\xf3\xbc\xfc";

// The text the window got from line `from` on, as an editor would hold it: each key's text
// without Ctrl, and what each Ctrl+V pasted.
std::string textArrived(const std::vector<std::string>& lines, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.rfind("paste ", 0) == 0) {
            text += l.substr(6);
        } else if (l.rfind("key ", 0) == 0) {
            const std::size_t mods = l.find(' ', 4) + 1;
            const std::size_t typed = l.find(' ', mods) + 1;
            if (l.compare(mods, typed - 1 - mods, "-") == 0 ||
                l.compare(mods, typed - 1 - mods, "S") == 0) {
                text += l.substr(typed);
            }
        }
    }
    return text;
}

class KdeText : public KdeTest {
  protected:
    void SetUp() override {
        KdeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (programFolder().empty()) {
            GTEST_SKIP() << "the program is not built";
        }
        recorder_ = std::make_unique<Recorder>("tapvane-kde-text", recorderProgram());
        ASSERT_TRUE(recorder_->waitForLine("size " + std::to_string(kOutputWidth) + " " +
                                           std::to_string(kOutputHeight)));
        std::string why;
        ASSERT_TRUE(clipboard_.ready(&why)) << why;
        ASSERT_TRUE(bus_.connected());
        std::string error;
        user_ = startRemoteDesktop(bus_, "tapvane_rd_text_user", &error);
        ASSERT_TRUE(user_) << error;
    }
    void TearDown() override {
        if (user_) {
            bus_.closeSession(user_->session);
        }
    }

    // Starts the program with `list` and presses `keys` (evdev codes, as a chord) until the
    // hotkey clicks at 1000,600; the lines' index before the click that came.
    std::size_t startAndPress(ProgramInKde& program, const std::string& list,
                              std::initializer_list<int> keys) {
        program.write("Tapvane.txt", list);
        program.write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
        EXPECT_TRUE(program.start(session()));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            focusTarget();
            const std::size_t from = recorder_->lines().size();
            chord(bus_, *user_, keys);
            const auto waited = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (std::chrono::steady_clock::now() < waited) {
                const auto lines = recorder_->linesStartingWith("press 1000 600 L", from);
                if (!lines.empty()) {
                    return from;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        ADD_FAILURE() << "no press of the hotkey clicked\n"
                      << ::testing::PrintToString(recorder_->lines()) << program.errors();
        return recorder_->lines().size();
    }

    // The user's click on the other program gives it the keyboard.
    void focusTarget() {
        EXPECT_EQ(pointerTo(bus_, *user_, 1270, 710), "");
        EXPECT_EQ(button(bus_, *user_, BTN_LEFT, true), "");
        EXPECT_EQ(button(bus_, *user_, BTN_LEFT, false), "");
    }

    // Waits until the text from `from` on is `expected`.
    bool waitForText(std::size_t from, const std::string& expected) {
        return recorder_->waitFor([&](const std::vector<std::string>& lines) {
            return textArrived(lines, from) == expected;
        });
    }

    std::unique_ptr<Recorder> recorder_;
    ClipboardOwner clipboard_;
    PortalBus bus_;
    std::optional<RemoteDesktop> user_;
};

// Keys where the layout has them, the clipboard where it has not, in the order written; the
// user's clipboard, in every type it was in, is there again after each run (more than a pipe
// holds at once among them; from the second paste of a run on, the program holds it itself),
// and an empty one is empty again.
TEST_F(KdeText, ChineseAndLatinArriveAsWrittenAndTheClipboardIsPutBack) {
    std::string image(200 * 1024, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>(i * 7 % 251);
    }
    const ClipboardContent users = {{"text/plain;charset=utf-8", "用户的文字"},
                                    {"application/x-tapvane-test", image}};
    ASSERT_TRUE(clipboard_.hold(users));
    ProgramInKde program(programFolder());
    const std::size_t first = startAndPress(
        program,
        std::string("  1000   600   ") + kLeftClick +
            "  F7  \xd6\xd0\xce\xc4" "ab\xd6\xd0\xa8\xa6" "c\r\n",
        {KEY_F7});
    EXPECT_TRUE(waitForText(first, "中文ab中éc"))
        << textArrived(recorder_->lines(), first) << "\n"
        << ::testing::PrintToString(recorder_->linesStartingWith("", first)) << program.errors();
    EXPECT_EQ(recorder_->linesStartingWith("paste", first),
              (std::vector<std::string>{"paste 中文", "paste 中é"}));
    EXPECT_TRUE(clipboard_.read() == users) << "the clipboard is not what the user had";

    // Again: the program itself holds the user's clipboard now.
    const std::size_t second = recorder_->lines().size();
    chord(bus_, *user_, {KEY_F7});
    EXPECT_TRUE(waitForText(second, "中文ab中éc"))
        << ::testing::PrintToString(recorder_->linesStartingWith("", second)) << program.errors();
    EXPECT_TRUE(clipboard_.read() == users) << "the clipboard is not what the user had";

    // Again with nothing on the clipboard.
    ASSERT_TRUE(clipboard_.clear());
    const std::size_t third = recorder_->lines().size();
    chord(bus_, *user_, {KEY_F7});
    EXPECT_TRUE(waitForText(third, "中文ab中éc"))
        << ::testing::PrintToString(recorder_->linesStartingWith("", third)) << program.errors();
    EXPECT_EQ(clipboard_.read(), ClipboardContent{});
}

// The user holds Ctrl from Ctrl+F6 while the text is typed: the text arrives plain, and once the
// user lets go, no Ctrl is left down for the keys that follow.
TEST_F(KdeText, TheHotkeysHeldCtrlDoesNotReachTheText) {
    ProgramInKde program(programFolder());
    // Until the program has its hotkey, each try is a whole Ctrl+F6.
    const std::size_t first = startAndPress(
        program, std::string("  1000   600   ") + kLeftClick + "  Ctrl+F6  ab\xd6\xd0" "c\r\n",
        {KEY_LEFTCTRL, KEY_F6});
    EXPECT_TRUE(waitForText(first, "ab中c"))
        << ::testing::PrintToString(recorder_->linesStartingWith("", first));

    // Ctrl held down all through the run, F6 tapped.
    const std::size_t from = recorder_->lines().size();
    EXPECT_EQ(key(bus_, *user_, "NotifyKeyboardKeycode", KEY_LEFTCTRL, true), "");
    chord(bus_, *user_, {KEY_F6});
    EXPECT_TRUE(recorder_->waitFor([&](const std::vector<std::string>& lines) {
        return std::find(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(),
                         "key c - c") != lines.end();
    })) << ::testing::PrintToString(recorder_->linesStartingWith("", from));
    EXPECT_EQ(textArrived(recorder_->lines(), from), "ab中c")
        << ::testing::PrintToString(recorder_->linesStartingWith("", from));
    EXPECT_EQ(recorder_->linesStartingWith("press 1000 600 L", from),
              (std::vector<std::string>{"press 1000 600 L -"}));
    EXPECT_EQ(key(bus_, *user_, "NotifyKeyboardKeycode", KEY_LEFTCTRL, false), "");

    // The next key of the user's own comes without Ctrl.
    const std::size_t after = recorder_->lines().size();
    chord(bus_, *user_, {KEY_Z});
    EXPECT_TRUE(recorder_->waitForLine("key z - z", after))
        << ::testing::PrintToString(recorder_->linesStartingWith("", after));
}

}  // namespace
}  // namespace tapvane::portaltest
