// The end of the desktop session and a second start of the program, as the core handles them.

#include <filesystem>

#include <gtest/gtest.h>

#include "storage/ini.h"
#include "support/form1_fixture.h"

namespace tapvane::testing {
namespace {

// Runs the form through the end of a desktop session and through a second start, and checks what
// reaches the files in the temporary folder. Files are seeded before start(), later edits stay in
// memory, and sessionEnd() then has to write them without asking. Its argument decides the rest:
// Ending also asks the view to quit, Saving leaves the form working, and DisplayLost saves without
// a call on the view.
struct SessionEndTest : Form1Test {
    std::string listFile() { return storage::decodeAnsi(tmp.read("Tapvane.txt")); }
    std::string option(const char* key) {
        return storage::ReadIniKey("Main", key, tmp.path("Tapvane.ini"));
    }
    // Edits that are not saved as they are made: a type change, a move, an option, a delete
    // through the list menu.
    void editWithoutSaving() {
        // The order matters, because the steps address rows by index. Starting from F1, F2, F3,
        // row 0 gets the new type and moves down, which gives F2, F1, F3. Index 2 is still the 50
        // 60 row when it is deleted, so F2 and the changed F1 remain.
        form.listSelectionChanged({0}, 0);
        form.listDoubleClick();
        form.cpmoveDown();
        form.setReturnCursor(true);
        form.labelLrClick();
        form.listSelectionChanged({2}, 2);
        form.listMenuCommand(ListMenuItem::Delete);
    }
};

TEST_F(SessionEndTest, EndingKeepsUnsavedEditsWithoutAskingAndEndsTheProgram) {
    writeList({"10 20 默认 F1", "30 40 默认 F2", "50 60 默认 F3"});
    writeSettings("[Main]\r\nClickHintSound=0\r\n");
    start();
    editWithoutSaving();
    form.hideToTrayClick();  // hidden to the tray
    // Copied as strings before the session ends, so the file is compared with the list as it stood
    // then.
    const std::vector<std::string> linesInMemory = {form.list().line(0), form.list().line(1)};
    // If the deleted row had already left the file, the comparison further down would not prove
    // that sessionEnd() did the writing.
    ASSERT_NE(listFile().find("50"), std::string::npos) << "an edit was saved early";
    hooks.calls.clear();

    EXPECT_TRUE(form.sessionEnd(SessionEnd::Ending));

    EXPECT_EQ(listFile(), linesInMemory[0] + "\r\n" + linesInMemory[1] + "\r\n");
    EXPECT_NE(linesInMemory[1].find("单击"), std::string::npos) << "the type change was lost";
    EXPECT_EQ(option("ReturnAfterClick"), "1");
    EXPECT_EQ(option("LRClick"), "1");
    EXPECT_TRUE(scripted.shown.empty()) << "nobody is there to answer";
    EXPECT_FALSE(view.tray);
    EXPECT_TRUE(view.quitCalled);
    EXPECT_TRUE(hooks.calls.empty()) << "no scheme save, no other shutdown step";
    EXPECT_EQ(fake.transcript().find("find "), std::string::npos) << "the companion is left alone";

    // From now on the program only waits to end: no hotkey clicks, no close, no second write.
    fake.clearLog();
    // F2 belongs to a row that is still in the list, so a missing click comes from the ended state
    // and not from an unknown hotkey.
    press({113});  // F2
    EXPECT_EQ(fake.transcript().find("down"), std::string::npos) << fake.transcript();
    form.close();
    // The foreign text acts as a marker: a later write by savePara() or a repeated sessionEnd()
    // would replace it.
    tmp.write("Tapvane.txt", "written by someone else");
    form.savePara();
    EXPECT_TRUE(form.sessionEnd(SessionEnd::Ending));
    EXPECT_TRUE(form.sessionEnd(SessionEnd::DisplayLost));
    EXPECT_EQ(tmp.read("Tapvane.txt"), "written by someone else");
    EXPECT_TRUE(scripted.shown.empty());
}

TEST_F(SessionEndTest, NewProjIsKeptAtSessionEnd) {
    writeList({"10 20 默认 F1"});
    writeSettings("[Main]\r\nReturnAfterClick=1\r\n");
    start();
    form.NewProj();
    ASSERT_TRUE(form.sessionEnd(SessionEnd::Ending));
    EXPECT_EQ(listFile(), "");
    EXPECT_EQ(option("ReturnAfterClick"), "0");
    EXPECT_EQ(option("windowOnTop"), "1");
}

TEST_F(SessionEndTest, ASaveThatFailsIsReportedByTheResultNotByAMessageBox) {
    writeList({"10 20 默认 F1"});
    start();
    form.setReturnCursor(true);
    std::filesystem::remove_all(tmp.path("Tapvane.ini"));
    // A folder under the settings file's name makes the write fail. It is put there after start(),
    // so loading is not disturbed.
    tmp.makeFolder("Tapvane.ini");
    EXPECT_FALSE(form.sessionEnd(SessionEnd::Ending));
    EXPECT_TRUE(scripted.shown.empty());
    EXPECT_TRUE(view.quitCalled) << "the program ends all the same";
    EXPECT_FALSE(form.sessionEnd(SessionEnd::Ending));
}

TEST_F(SessionEndTest, ASaveRequestKeepsTheProgramRunning) {
    writeList({"10 20 默认 F1"});
    writeSettings("[Main]\r\nClickHintSound=0\r\n");
    start();
    form.setReturnCursor(true);
    EXPECT_TRUE(form.sessionEnd(SessionEnd::Saving));
    EXPECT_EQ(option("ReturnAfterClick"), "1");
    EXPECT_FALSE(view.quitCalled);

    // The log-out was cancelled: the program works on, and a later end saves again.
    press({112});  // F1
    EXPECT_NE(fake.transcript().find("move 10,20"), std::string::npos) << fake.transcript();
    // The file already holds 1 from the first save, so reading 0 afterwards proves a second write.
    form.setReturnCursor(false);
    EXPECT_TRUE(form.sessionEnd(SessionEnd::Ending));
    EXPECT_EQ(option("ReturnAfterClick"), "0");
}

TEST_F(SessionEndTest, TheDisplayLostSavesAndTouchesNoWindow) {
    writeList({"10 20 默认 F1"});
    start();
    form.hideToTrayClick();
    form.setReturnCursor(true);
    view.calls.clear();
    EXPECT_TRUE(form.sessionEnd(SessionEnd::DisplayLost));
    EXPECT_EQ(option("ReturnAfterClick"), "1");
    EXPECT_TRUE(view.calls.empty());
    EXPECT_FALSE(view.quitCalled);
}

TEST_F(SessionEndTest, BeforeStartUpHasLoadedNothingIsWritten) {
    writeList({"10 20 默认 F1"});
    const std::string before = tmp.read("Tapvane.txt");
    // start() is left out on purpose. The form's list is still empty here, and saving it would
    // wipe the user's row.
    EXPECT_TRUE(form.sessionEnd(SessionEnd::Ending));
    EXPECT_EQ(tmp.read("Tapvane.txt"), before);
    EXPECT_FALSE(tmp.exists("Tapvane.ini"));
}

TEST_F(SessionEndTest, ASecondStartShowsTheWindowOutOfTheTray) {
    start();
    form.hideToTrayClick();
    ASSERT_TRUE(view.tray);
    ASSERT_FALSE(view.shown);
    form.secondStartShow();
    EXPECT_TRUE(view.shown);
    EXPECT_FALSE(view.tray);
    EXPECT_TRUE(form.visible());

    // A program on its way out stays down.
    form.hideToTrayClick();
    // DisplayLost does not ask the view to quit, yet it marks the form as ending, so the later
    // show request is ignored.
    form.sessionEnd(SessionEnd::DisplayLost);
    form.secondStartShow();
    EXPECT_FALSE(view.shown);
}

}  // namespace
}  // namespace tapvane::testing
