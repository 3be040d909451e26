/*
 * Takes the main form through loading and closing with files in a temporary folder. Form_Load()
 * follows the scheme name in Tapvane.inf to that scheme's files, copies them over the working
 * files and fills the list and options. close() confirms the exit, asks the companion window to
 * close, settles whether to save the scheme, then unloads the other forms and quits. Prompts take
 * their replies from scripted.answers in the order they are asked, so that order is part of what
 * is tested.
 */
#include <gtest/gtest.h>

#include <functional>

#include "model/position_line.h"
#include "storage/files.h"
#include "storage/ini.h"
#include "support/form1_fixture.h"

using namespace tapvane;
using tapvane::testing::Form1Test;

namespace {

// The trailing space belongs to the title. With a scheme loaded, " - Work" is appended to it,
// which leaves two spaces before the dash.
constexpr const char* kTitle = "Tapvanix V 1.1115.730 ";

struct StartupShutdown : Form1Test {
    // Reads the name from the file and not from the form, so tests can tell whether a scheme was
    // forgotten on disk too. An empty result means that no scheme is set.
    std::string pointer() {
        return storage::ReadIniKey("Main", "CurrentConfigFile", tmp.path("Tapvane.inf"));
    }
    // The name Work gives Work_tapvane.ini and Work_tapvane.txt. The list is converted to ANSI,
    // while the settings text is written as it is.
    void writeScheme(const std::string& name, const std::string& ini, const std::string& txt) {
        tmp.write(name + "_tapvane.ini", ini);
        tmp.write(name + "_tapvane.txt", storage::encodeAnsi(txt));
    }
};

}  // namespace

TEST_F(StartupShutdown, StartWithNoFiles) {
    form.Form_Load();
    EXPECT_EQ(form.title(), kTitle);
    EXPECT_EQ(form.baseTitle(), kTitle);
    EXPECT_TRUE(form.list().empty());
    EXPECT_EQ(form.options(), storage::ClickOptions{});
    EXPECT_EQ(form.labelCm(), "单击");
    EXPECT_EQ(form.labelLrclick(), "左键");
    EXPECT_EQ(form.sentKeysText(), "显示:Shift+PageUp");
    EXPECT_EQ(form.testModeText(), "关");
    EXPECT_EQ(view.opacity, 220);
    EXPECT_FALSE(view.topmost);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"hint"}));
    EXPECT_TRUE(scripted.shown.empty());
    // Loading creates the list file when there is none.
    EXPECT_TRUE(tmp.exists("Tapvane.txt"));
}

TEST_F(StartupShutdown, StartAppliesTheCurrentScheme) {
    // This F9 row has to disappear: the scheme's list replaces the working list and is not added
    // to it.
    writeList({"9 9 默认 F9"});
    writeScheme("Work", "[Main]\r\nwindowOnTop=1\r\nLRClick=1\r\n", "1 2 单击 F1\r\n");
    tmp.write("Tapvane.inf", "[Main]\r\nCurrentConfigFile=Work\r\n");
    form.Form_Load();
    EXPECT_EQ(form.title(), std::string(kTitle) + " - Work");
    EXPECT_EQ(form.currentSchemeName(), "Work");
    EXPECT_EQ(tmp.read("Tapvane.ini"), "[Main]\r\nwindowOnTop=1\r\nLRClick=1\r\n");
    ASSERT_EQ(form.list().size(), 1u);
    // The bare type is completed with the default button the window had while loading.
    EXPECT_EQ(form.list().line(0), "   1    2   单击.左键  F1 ");
    EXPECT_TRUE(view.topmost);
    // LRClick=1 does reach the options, although the row above was completed with the left button.
    EXPECT_TRUE(form.options().rightButton);
}

TEST_F(StartupShutdown, StartWithAMissingSchemeWarnsAndForgetsIt) {
    writeList({"9 9 默认 F9"});
    tmp.write("Tapvane.inf", "[Main]\r\nCurrentConfigFile=Gone\r\n");
    form.Form_Load();
    EXPECT_EQ(scripted.shown,
              (std::vector<std::string>{"warn: 没有找到指定的配置文件，启动将使用默认配置。"}));
    // The name is cleared in the file as well, so the next start does not look for the missing
    // scheme again.
    EXPECT_EQ(pointer(), "");
    EXPECT_EQ(form.currentSchemeName(), "");
    EXPECT_EQ(form.title(), kTitle);
    EXPECT_EQ(form.list().size(), 1u);
}

TEST_F(StartupShutdown, SchemeWithoutItsListKeepsTheWorkingList) {
    writeList({"9 9 默认 F9"});
    // Only the settings half of the scheme exists. That is enough for it to count as found, and
    // the F9 row from Tapvane.txt stays.
    tmp.write("Half_tapvane.ini", "[Main]\r\n");
    tmp.write("Tapvane.inf", "[Main]\r\nCurrentConfigFile=Half\r\n");
    form.Form_Load();
    EXPECT_EQ(form.currentSchemeName(), "Half");
    EXPECT_EQ(form.list().size(), 1u);
}

TEST_F(StartupShutdown, NoAtTheExitConfirmationKeepsEverythingRunning) {
    writeList({fullLayout("3", "3", "单击.左键", "F3", "")});
    start();
    fake.addWindow("Coblinkit");
    scripted.answers = {false};
    form.close();
    EXPECT_EQ(scripted.shown, (std::vector<std::string>{"ask: 确定要退出\"Tapvanix\"吗？"}));
    EXPECT_EQ(scripted.titles.back(), kTitle);
    EXPECT_FALSE(view.quitCalled);
    EXPECT_FALSE(form.closing());
    EXPECT_EQ(fake.transcript(), "");  // the companion was not asked to close
    // 114 is the key code of F3, the hotkey of the row written above. One timer tick with the key
    // held must still move to 3,3, which shows that polling survived the refused exit.
    fake.hold(114);
    form.syskey_Timer();
    EXPECT_NE(fake.transcript().find("move 3,3"), std::string::npos);
}

TEST_F(StartupShutdown, ExitWithoutSchemeAlwaysOffersToSave) {
    start();
    const auto companion = fake.addWindow("Coblinkit");
    // This title merely begins with the companion's name. It must stay open, so the search has to
    // match the whole title.
    const auto notes = fake.addWindow("Coblinkit - notes");
    // Yes to leaving, no to saving a scheme.
    scripted.answers = {true, false};
    form.close();
    EXPECT_EQ(scripted.shown[1], "ask: 保存当前设置为点击方案吗？");
    EXPECT_EQ(fake.transcript(),
              "find Coblinkit | close " + std::to_string(companion) + " | find Coblinkit");
    EXPECT_TRUE(fake.windowOpen(notes));
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"hint", "unload others"}));
    EXPECT_TRUE(view.quitCalled);
    EXPECT_FALSE(form.savingBeforeExit());
    // Declining the scheme does not stop the working settings from being written.
    EXPECT_TRUE(tmp.exists("Tapvane.ini"));
}

// A scheme is unchanged when loading it gives the configuration as it is: the layout of its
// lines (F11, F12 and type changes write short ones, loading rewrites them in full) and the
// spelling of its settings file do not count, a real change of the list or an option does.
TEST_F(StartupShutdown, ExitAsksToSaveIntoTheSchemeOnlyAfterARealChange) {
    const std::string full =
        "[Main]\r\nreturnAfterClick=0\r\nwindowOnTop=0\r\n"
        "ClickHintSound=1\r\nDoubleClick=0\r\nLRClick=1\r\n";
    const std::string lines = fullLayout("1", "2", "单击.左键", "F1", "") + "\r\n" +
                              compactLayout("3", "4", "双击.右键", "F2", "ab") + "\r\n" +
                              newPositionLayout("5", "6") + "\r\n";
    const struct {
        const char* what;
        std::string ini;
        std::string txt;
        // An empty std::function tests as false, so the loop uses this field both to make the
        // change and to decide which prompts to expect.
        std::function<void(Form1&)> change;  // none: nothing changes
    } cases[] = {
        {"as saved", full, lines, nullptr},
        {"short layouts, LF ends, blank lines", "[main]\r\nlrclick=1\r\n[Other]\r\nk=v\r\n",
         "\n1 2 单击 F1\n" + compactLayout("3", "4", "双击.右键", "F2", "ab") + "\n\n5 6 默认\n",
         nullptr},
        {"a line that does not load", full, lines + "7\r\n", nullptr},
        {"an option", full, lines, [](Form1& f) { f.labelCmClick(); }},
        {"a check box", full, lines, [](Form1& f) { f.setClickSound(false); }},
        {"a new line", full, lines, [](Form1& f) { f.captureCommand(); }},
        {"the order", full, lines,
         [](Form1& f) {
             // The move acts on the selected row, so row 0 is selected first.
             f.listSelectionChanged({0}, 0);
             f.cpmoveDown();
         }},
        {"the click type", full, lines,
         [](Form1& f) {
             f.listSelectionChanged({0}, 0);
             f.changeCM();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeScheme("Work", c.ini, c.txt);
        tmp.write("Tapvane.inf", "[Main]\r\nCurrentConfigFile=Work\r\n");
        tapvane::testing::RecordingForm1View v;
        scripted.shown.clear();
        // A closed form cannot be used again, so each case builds its own form and view. The
        // folder is shared, which is why the scheme and Tapvane.inf are rewritten on each pass.
        Form1 f(storage::ProgramFolder(tmp.root()), fake.platform(), prompts);
        f.attach(&v, &form8View, &hooks);
        f.Form_Load();
        ASSERT_EQ(f.currentSchemeName(), "Work");
        scripted.shown.clear();  // a line that did not load was told of (see load_report_test)
        if (c.change) {
            c.change(f);
        }
        // The second reply is used only if the save question comes up. An unchanged scheme stops
        // after the first.
        scripted.answers = {true, false};
        f.close();
        EXPECT_TRUE(v.quitCalled);
        if (c.change) {
            // An ASSERT, because the next line reads index 1 and must not run on a shorter vector.
            ASSERT_EQ(scripted.shown.size(), 2u);
            EXPECT_EQ(scripted.shown[1], "ask: 保存当前的点击方案 - “Work”吗？");
        } else {
            EXPECT_EQ(scripted.shown.size(), 1u);  // the exit confirmation only
        }
    }
}

TEST_F(StartupShutdown, ExitWithAChangedSchemeOffersToSaveIntoIt) {
    writeScheme("Work", "[Main]\r\n", "1 2 单击 F1\r\n");
    tmp.write("Tapvane.inf", "[Main]\r\nCurrentConfigFile=Work\r\n");
    start();
    // Switching the mouse button is a real change of an option, so the save question must appear.
    form.labelLrClick();
    scripted.answers = {true, true};
    form.close();
    EXPECT_EQ(scripted.shown[1], "ask: 保存当前的点击方案 - “Work”吗？");
    EXPECT_TRUE(form.savingBeforeExit());
    // The scheme is saved before the other forms are unloaded.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"hint", "save scheme", "unload others"}));
    EXPECT_TRUE(view.quitCalled);
}

// Without a scheme the save opens a dialog; the shutdown resumes only when it has closed.
TEST_F(StartupShutdown, ShutdownWaitsForTheSaveDialog) {
    start();
    const auto companion = fake.addWindow("Coblinkit");
    // Makes the hook keep the rest of the shutdown in pendingSave instead of running it at once,
    // as an open dialog would.
    hooks.saveWaitsForDialog = true;
    scripted.answers = {true, true};
    form.close();
    EXPECT_FALSE(view.quitCalled);
    ASSERT_TRUE(hooks.pendingSave);
    // A completed exit looks for the companion a second time after the close request. That search
    // is absent here, so it belongs to the part that waits for the dialog.
    EXPECT_EQ(fake.transcript(), "find Coblinkit | close " + std::to_string(companion));
    form.close();  // a second close request while waiting changes nothing
    EXPECT_EQ(scripted.shown.size(), 2u);

    // Calling the stored function stands for the dialog closing, and the shutdown runs on to its
    // end.
    hooks.pendingSave();
    EXPECT_TRUE(view.quitCalled);
    EXPECT_EQ(hooks.calls.back(), "unload others");
}

TEST_F(StartupShutdown, OpenCommandSkipsTheConfirmationAndGetsTheLastWord) {
    start();
    // A single reply is enough: no exit confirmation is asked, so it answers the save question.
    scripted.answers = {false};
    form.closeForSchemeOpen();
    EXPECT_EQ(scripted.shown, (std::vector<std::string>{"ask: 保存当前设置为点击方案吗？"}));
    // No companion window was added, so there is one search and no close request.
    EXPECT_EQ(fake.transcript(), "find Coblinkit");
    // "shutdown finished" comes after the unloading and marks the point where the open command may
    // act. The exits through close() do not record it.
    EXPECT_EQ(hooks.calls,
              (std::vector<std::string>{"hint", "unload others", "shutdown finished"}));
    EXPECT_TRUE(view.quitCalled);
}

TEST_F(StartupShutdown, NewProjThenExitWritesTheEmptyConfiguration) {
    writeScheme("Work", "[Main]\r\nreturnAfterClick=1\r\nClickHintSound=0\r\nDoubleClick=1\r\n",
                "1 2 默认 F1\r\n");
    tmp.write("Tapvane.inf", "[Main]\r\nCurrentConfigFile=Work\r\n");
    start();
    // NewProj() also detaches the scheme, in the form and in Tapvane.inf, but leaves the working
    // list file alone until the exit.
    form.NewProj();
    EXPECT_TRUE(form.list().empty());
    EXPECT_EQ(form.title(), kTitle);
    EXPECT_EQ(form.currentSchemeName(), "");
    EXPECT_EQ(pointer(), "");
    EXPECT_TRUE(view.topmost);
    EXPECT_EQ(tmp.read("Tapvane.txt"), storage::encodeAnsi("1 2 默认 F1\r\n"));  // not saved yet

    scripted.answers = {true, false};
    form.close();
    EXPECT_EQ(tmp.read("Tapvane.txt"), "");
    // Keys already in the file keep their spelling and order and get new values, for example
    // returnAfterClick from 1 to 0. The two that the scheme lacked, windowOnTop and LRClick, are
    // added at the end.
    EXPECT_EQ(tmp.read("Tapvane.ini"),
              "[Main]\r\nreturnAfterClick=0\r\nClickHintSound=1\r\nDoubleClick=0\r\n"
              "windowOnTop=1\r\nLRClick=0\r\n");
}
