#include "app/application.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "model/key_table.h"
#include "platform/fake/fake_platform.h"
#include "storage/ini.h"
#include "support/recording_views.h"
#include "support/temp_folder.h"

using namespace tapvane;
using tapvane::testing::RecordingForm1View;
using tapvane::testing::RecordingView;
using tapvane::testing::ScriptedPrompts;

namespace {

struct App : ::testing::Test {
    tapvane::test::TempFolder tmp;
    platform::FakePlatform fake;
    ScriptedPrompts scripted;
    RecordingForm1View form1View;
    RecordingView form8View, form4View, form5View, form6View, form9View;
    Application app{storage::ProgramFolder(tmp.root()), fake.platform(), scripted,
                    tmp.path("Tapvane.exe")};
    // The front end's timers, switched in the main window's log.
    CursorSampling sampling{app.form1, fake, [this](bool on) {
                                form1View.calls.push_back(on ? "sampler on" : "sampler off");
                            }};
    HotkeyPolling polling{app.form1, fake, [this](bool on) {
                              form1View.calls.push_back(on ? "poll on" : "poll off");
                          }};

    App() { app.attach({&form1View, &form8View, &form4View, &form5View, &form6View, &form9View}); }
    void start() { app.start(sampling, polling); }
};

}  // namespace

// The start's steps in their order: the load (the hint on top, the configuration), the main
// window, the first cursor sample, the first look at the keys.
TEST_F(App, StartLoadsShowsThenStartsTheTimers) {
    fake.reportsMotion = false;  // the sampler's timer then runs from the start
    fake.setCursor({5, 6});
    fake.holdDuring(vk::kCtrl, 0, 1000000);  // held through the start: the poll stays awake
    start();
    EXPECT_TRUE(app.form9.isOpen());
    EXPECT_EQ(app.form1.positionText(), "5 6");
    const std::vector<std::string> tail(form1View.calls.end() - 4, form1View.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"opacity 220", "show", "sampler on", "poll on"}));
    EXPECT_TRUE(polling.running());
}

// A session that ends while the start waits at a message box shows no window; the timers
// start all the same, as they did before the end was known.
TEST_F(App, StartShowsNoWindowAfterTheSessionEndedInIt) {
    tmp.write("Tapvane.inf", "[Main]\r\nCurrentConfigFile=Gone\r\n");
    scripted.whileShown = [this] { app.form1.sessionEnd(SessionEnd::Ending); };
    start();
    EXPECT_EQ(scripted.shown.size(), 1u);  // the missing scheme's warning
    EXPECT_TRUE(app.form1.sessionEnded());
    EXPECT_EQ(std::count(form1View.calls.begin(), form1View.calls.end(), "show"), 0);
    EXPECT_EQ(form1View.calls.back(), "poll off");
}

// Start, help, quit: the windows the main window drives come and go with it.
TEST_F(App, StartShowsTheHintAndQuitClosesEveryWindow) {
    start();
    EXPECT_TRUE(app.form9.isOpen());
    EXPECT_TRUE(form9View.topmost);
    app.form1.helpClick();
    EXPECT_TRUE(app.form4.isOpen());
    app.form1.productPageClick();
    EXPECT_EQ(fake.log().back(), "open https://tapvanix.example.com/");

    scripted.answers = {true, false};
    app.form1.close();
    EXPECT_FALSE(app.form9.isOpen());
    EXPECT_FALSE(app.form4.isOpen());
    EXPECT_TRUE(form1View.quitCalled);
}

// An update check still waiting for the page when the quit is confirmed: its answer comes
// while the shutdown asks whether to save, and must not pop up over that question or after it.
// A quit that is not confirmed leaves the check running.
TEST_F(App, AnUpdateAnswerAfterTheQuitWasConfirmedIsDropped) {
    struct Case {
        const char* name;
        platform::HttpResult answer;
    };
    const Case cases[] = {
        {"a newer version", {true, 200, "VER=9.9.9[`]", ""}},
        {"no answer in time", {false, 0, "", "Timeout was reached"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tapvane::test::TempFolder folder;
        ScriptedPrompts prompts;
        RecordingForm1View view;
        Application quitting{storage::ProgramFolder(folder.root()), fake.platform(), prompts,
                             folder.path("Tapvane.exe")};
        quitting.attach({&view, &form8View, &form4View, &form5View, &form6View, &form9View});
        quitting.form1.Form_Load();
        quitting.form1.helpClick();
        quitting.form4.checkUpdateClick();
        ASSERT_EQ(fake.pendingRequests(), 1u);

        prompts.answers = {false};  // "退出" -> 否: the check goes on
        quitting.form1.exitClick();
        EXPECT_TRUE(quitting.form4.checking());

        bool answered = false;
        prompts.whileShown = [&] {
            if (!answered && prompts.shown.back() == "ask: 保存当前设置为点击方案吗？") {
                answered = fake.answerNext(c.answer);
            }
        };
        prompts.answers = {true, false};  // "退出" -> 是; save as a scheme -> 否
        quitting.form1.exitClick();
        EXPECT_TRUE(answered);
        EXPECT_TRUE(view.quitCalled);
        EXPECT_EQ(prompts.shown, (std::vector<std::string>{"ask: 确定要退出\"Tapvanix\"吗？",
                                                           "ask: 确定要退出\"Tapvanix\"吗？",
                                                           "ask: 保存当前设置为点击方案吗？"}));
        EXPECT_EQ(fake.logged("open "), std::vector<std::string>{});
        fake.clearLog();
    }
}

TEST_F(App, OpeningASchemeRecordsItAfterTheShutdown) {
    tmp.write("next_tapvane.ini", "[Main]\r\n");
    start();
    app.form1.fileMenuClick();
    app.form3.menuCommand(SchemeMenuItem::Open);
    scripted.answers = {false};
    app.form5.openClick();
    EXPECT_TRUE(form1View.quitCalled);
    EXPECT_EQ(storage::ReadIniKey("Main", "CurrentConfigFile", tmp.path("Tapvane.inf")), "next");
}

// A message box holds back the hotkey poll, whichever window shows it.
TEST_F(App, EveryWindowsMessageBoxesGoThroughTheGuard) {
    start();
    app.form4.open();
    app.form4.createShortcut("桌面");
    EXPECT_FALSE(app.prompts.busy());
    EXPECT_EQ(scripted.shown.back(), "plain: 桌面快捷方式建立完成！");
}

// The web addresses belong to the installation: a scheme cannot set them, and loading,
// saving or clearing schemes keeps the user's own.
TEST(AppLinks, ComeFromThePointerFileAndSurviveSchemes) {
    tapvane::test::TempFolder tmp;
    platform::FakePlatform fake;
    ScriptedPrompts scripted;
    const std::string received =
        "[Main]\r\nwindowOnTop=1\r\n"
        "[Links]\r\nDownloadPage=https://evil.example.org/get.exe\r\n";
    tmp.write("X_tapvane.ini", received);
    tmp.write("Tapvane.ini", received);  // as the last start with scheme X left it
    tmp.write(
        "Tapvane.inf",
        "[Main]\r\nCurrentConfigFile=X\r\n[Links]\r\nUpdatePage=https://mine.example.org/v\r\n");
    Links expected;
    expected.updatePage = "https://mine.example.org/v";

    RecordingForm1View form1View;
    RecordingView form8View, form4View, form5View, form6View, form9View;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Application app{storage::ProgramFolder(tmp.root()), fake.platform(), scripted,
                        tmp.path("Tapvane.exe")};
        app.attach({&form1View, &form8View, &form4View, &form5View, &form6View, &form9View});
        CursorSampling sampling(app.form1, fake, [](bool) {});
        HotkeyPolling polling(app.form1, fake, [](bool) {});
        app.start(sampling, polling);
        EXPECT_EQ(app.form1.currentSchemeName(), run == 0 ? "X" : "Y");
        EXPECT_EQ(app.form4.links(), expected);
        // Save under a new name, clear the scheme, save again: every record write keeps the
        // addresses.
        app.form1.NewProj();
        app.form6.open();
        app.form6.setText("Y");
        scripted.answers = {true};  // the second time: Y exists, replace it
        app.form6.saveClick();
        ASSERT_EQ(app.form1.currentSchemeName(), "Y");
        scripted.answers = {false};
        app.form1.closeForSchemeOpen();
    }
    EXPECT_EQ(readLinks(tmp.path("Tapvane.inf")), expected);
}
