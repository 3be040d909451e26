#include "app/application.h"

#include <gtest/gtest.h>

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

    App() { app.attach({&form1View, &form8View, &form4View, &form5View, &form6View, &form9View}); }
};

}  // namespace

// Start, help, quit: the windows the main window drives come and go with it.
TEST_F(App, StartShowsTheHintAndQuitClosesEveryWindow) {
    app.start();
    EXPECT_TRUE(app.form9.isOpen());
    EXPECT_TRUE(form9View.topmost);
    app.form1.label23Click();
    EXPECT_TRUE(app.form4.isOpen());
    app.form1.label3Click();
    EXPECT_EQ(fake.log().back(), "open https://tapvanix.example.com/");

    scripted.answers = {true, false};
    app.form1.close();
    EXPECT_FALSE(app.form9.isOpen());
    EXPECT_FALSE(app.form4.isOpen());
    EXPECT_TRUE(form1View.quitCalled);
}

TEST_F(App, OpeningASchemeRecordsItAfterTheShutdown) {
    tmp.write("next_tapvane.ini", "[Main]\r\n");
    app.start();
    app.form1.label31Click();
    app.form3.menuCommand(SchemeMenuItem::Open);
    scripted.answers = {false};
    app.form5.command1Click();
    EXPECT_TRUE(form1View.quitCalled);
    EXPECT_EQ(storage::ReadIniKey("Main", "CurrentConfigFile", tmp.path("Tapvane.inf")), "next");
}

// A message box holds back the hotkey poll, whichever window shows it.
TEST_F(App, EveryWindowsMessageBoxesGoThroughTheGuard) {
    app.start();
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
        app.start();
        EXPECT_EQ(app.form1.currentSchemeName, run == 0 ? "X" : "Y");
        EXPECT_EQ(app.form4.links(), expected);
        // Save under a new name, clear the scheme, save again: every record write keeps the
        // addresses.
        app.form1.NewProj();
        app.form6.open();
        app.form6.setText("Y");
        scripted.answers = {true};  // the second time: Y exists, replace it
        app.form6.command1Click();
        ASSERT_EQ(app.form1.currentSchemeName, "Y");
        app.form1.skipExitConfirm = true;
        scripted.answers = {false};
        app.form1.close();
    }
    EXPECT_EQ(readLinks(tmp.path("Tapvane.inf")), expected);
}
