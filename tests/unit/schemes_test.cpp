#include <gtest/gtest.h>

#include "schemes/form3.h"
#include "schemes/form5.h"
#include "schemes/form6.h"
#include "schemes/scheme_names.h"
#include "storage/files.h"
#include "storage/ini.h"
#include "support/form1_fixture.h"

using namespace tapvane;
using tapvane::testing::Form1Test;
using tapvane::testing::RecordingView;

namespace {

constexpr const char* kTitle = "Tapvanix V 1.1115.730 ";

struct Schemes : Form1Test {
    RecordingView form5View, form6View;
    Form5 form5{form, prompts};
    Form6 form6{form, prompts};
    Form3 form3{form, form5, form6, prompts};

    // The program's wiring of the shutdown to the scheme commands.
    struct Hooks : Form1Hooks {
        Schemes* t = nullptr;
        void saveCurrentSettings(std::function<void()> done) override {
            t->form3.saveCurrentSettings(std::move(done));
        }
        void unloadOtherWindows() override {
            t->form5.unload();
            t->form6.unload();
        }
        void shutdownFinished() override { t->form5.recordOpened(); }
    } wiring;

    Schemes() {
        wiring.t = this;
        form.attach(&view, &form8View, &wiring);
        form5.attach(&form5View);
        form6.attach(&form6View);
    }

    std::string pointer() {
        return storage::ReadIniKey("Main", "CurrentConfigFile", tmp.path("Tapvane.inf"));
    }
    void setPointer(const std::string& name) {
        tmp.write("Tapvane.inf", "[Main]\r\nCurrentConfigFile=" + name + "\r\n");
    }
    void writeScheme(const std::string& name, const std::string& listLine) {
        tmp.write(name + "_tapvane.ini", "[Main]\r\n");
        tmp.write(name + "_tapvane.txt", storage::encodeAnsi(listLine + "\r\n"));
    }
    // The file label saves the working files and pops up the menu; then the user picks.
    void menu(SchemeMenuItem item) {
        form.label31Click();
        form3.menuCommand(item);
    }
    void saveAs(const std::string& name) {
        menu(SchemeMenuItem::SaveAs);
        form6.setText(name);
        form6.command1Click();
    }
    // A fresh start of the program on the same folder.
    Form1& restart() {
        again =
            std::make_unique<Form1>(storage::ProgramFolder(tmp.root()), fake.platform(), prompts);
        again->Form_Load();
        return *again;
    }
    std::unique_ptr<Form1> again;
};

}  // namespace

TEST(SchemeNames, ListingAndUsableNames) {
    EXPECT_EQ(schemeNamesIn({"ABC_tapvane.txt", "Tapvane.ini", "_tapvane.ini", "  _tapvane.ini",
                             "abc_tapvane.ini", "x_tapvane.ini.bak", "MyClicks_TAPVANE.INI",
                             "a_tapvane.inib_tapvane.ini"}),
              (std::vector<std::string>{"abc", "x.bak", "myclicks", "ab"}));
    for (const char* ok : {"abc", "我的方案", "a b", " lead", "v1.2", "CONSOLE", "x-y_z"}) {
        EXPECT_TRUE(isUsableSchemeName(ok)) << ok;
    }
    for (const char* bad :
         {"../x", "a/b", "a\\b",     "C:x",    "a*",     "a?",        "a|b",
          "a<b",  "a>b", "\"a\"",    "trail.", "trail ", ".hidden",   "..",
          "CON",  "nul", "Com1.txt", "LPT9",   "aux .x", "tab\there", "new\nline"}) {
        EXPECT_FALSE(isUsableSchemeName(bad)) << bad;
    }
}

TEST_F(Schemes, OpenDialogListsSchemesAndReportsMissingFiles) {
    tmp.write("abc_tapvane.ini", "");
    tmp.write("ABC_tapvane.txt", "");
    tmp.write("Tapvane.ini", "");
    tmp.write("x_tapvane.ini.bak", "");
    tmp.write("_tapvane.ini", "");
    start();
    menu(SchemeMenuItem::Open);
    EXPECT_FALSE(form.visible());
    EXPECT_TRUE(form.trayIconShown());
    EXPECT_EQ(form5.entries(), (std::vector<std::string>{"abc", "x.bak"}));
    EXPECT_EQ(form5.selectedIndex(), 0);
    EXPECT_TRUE(form5.buttonsEnabled());

    form5.setSelectedIndex(1);
    form5.command1Click();
    EXPECT_EQ(scripted.shown,
              (std::vector<std::string>{"warn: 没有找到指定的方案配置文件，请重试。"}));
    EXPECT_TRUE(form5.isOpen());
    EXPECT_FALSE(view.quitCalled);

    form5.frameClose();  // like "取消"
    EXPECT_TRUE(form.visible());
    EXPECT_FALSE(form.trayIconShown());
}

TEST_F(Schemes, NothingToOpen) {
    start();
    form5.open();
    EXPECT_EQ(scripted.shown, (std::vector<std::string>{"warn: 没有可以打开的点击方案！"}));
    EXPECT_FALSE(form5.buttonsEnabled());
    form5.command1Click();
    form5.command3Click();
    EXPECT_TRUE(form5.isOpen());
    EXPECT_EQ(scripted.shown.size(), 1u);
}

// Saved as MyClicks, listed as myclicks, opened, and found again at the next start.
TEST_F(Schemes, SaveAsThenOpenAppliesAtTheNextStart) {
    writeList({"1 2 默认 F1"});
    start();
    saveAs("MyClicks");
    EXPECT_EQ(scripted.shown, (std::vector<std::string>{"info: 点击方案“MyClicks”已经保存。"}));
    EXPECT_FALSE(form6.isOpen());
    EXPECT_TRUE(form.visible());
    EXPECT_EQ(pointer(), "MyClicks");
    EXPECT_EQ(form.currentSchemeName, "MyClicks");
    EXPECT_EQ(form.title(), std::string(kTitle) + " - MyClicks");
    EXPECT_EQ(tmp.read("MyClicks_tapvane.txt"), tmp.read("Tapvane.txt"));

    form.NewProj();  // a different configuration, not saved
    form5.open();
    EXPECT_EQ(form5.entries(), (std::vector<std::string>{"myclicks"}));
    scripted.answers = {false};  // do not save the new, empty configuration
    form5.command1Click();
    EXPECT_TRUE(view.quitCalled);
    EXPECT_EQ(pointer(), "myclicks");

    Form1& next = restart();
    EXPECT_EQ(next.currentSchemeName, "myclicks");
    ASSERT_EQ(next.list().size(), 1u);
    EXPECT_EQ(next.title(), std::string(kTitle) + " - myclicks");
}

TEST_F(Schemes, SaveAsOverAnExistingScheme) {
    writeScheme("old", "9 9 默认 F9");
    writeList({"1 2 默认 F1"});
    start();
    menu(SchemeMenuItem::SaveAs);
    form6.setText("old");
    scripted.answers = {false};
    form6.command1Click();
    EXPECT_EQ(scripted.shown.back(), "ask: 点击方案“old”已经存在，仍要继续保存吗？");
    EXPECT_TRUE(form6.isOpen());
    EXPECT_EQ(tmp.read("old_tapvane.ini"), "[Main]\r\n");
    EXPECT_EQ(pointer(), "");

    scripted.answers = {true};
    form6.command1Click();
    EXPECT_FALSE(form6.isOpen());
    EXPECT_EQ(tmp.read("old_tapvane.txt"), tmp.read("Tapvane.txt"));
    EXPECT_EQ(form.currentSchemeName, "old");
}

TEST_F(Schemes, SaveDialogRefusesEmptyAndUnusableNames) {
    start();
    menu(SchemeMenuItem::SaveAs);
    for (const char* name : {"", "../escape", "CON", "a:b"}) {
        form6.setText(name);
        form6.command1Click();
    }
    EXPECT_EQ(scripted.shown[0], "info: 请填写方案名称!");
    EXPECT_EQ(scripted.shown.size(), 4u);
    EXPECT_EQ(scripted.shown[1], std::string("info: ") + kUnusableSchemeName);
    EXPECT_TRUE(form6.isOpen());
    EXPECT_EQ(tmp.entries(), (std::vector<std::string>{"Tapvane.ini", "Tapvane.txt"}));

    form6.setText("中文方案");
    form6.command1Click();
    EXPECT_TRUE(tmp.exists("中文方案_tapvane.ini"));
    EXPECT_TRUE(tmp.exists("中文方案_tapvane.txt"));
}

TEST_F(Schemes, MenuSaveWithAndWithoutACurrentScheme) {
    start();
    menu(SchemeMenuItem::Save);
    EXPECT_TRUE(form6.isOpen());  // no current scheme: the save dialog instead
    form6.command2Click();
    EXPECT_TRUE(form.visible());
    EXPECT_FALSE(form.trayIconShown());

    setPointer("  Work ");
    menu(SchemeMenuItem::Save);
    EXPECT_EQ(scripted.shown, (std::vector<std::string>{"info: 点击方案“Work”已经保存。"}));
    EXPECT_EQ(tmp.read("Work_tapvane.ini"), tmp.read("Tapvane.ini"));
    EXPECT_EQ(tmp.read("Work_tapvane.txt"), tmp.read("Tapvane.txt"));
}

TEST_F(Schemes, AFailedSaveSaysSo) {
    start();
    setPointer("Work");
    tmp.makeFolder("Work_tapvane.ini");  // a folder where the file should be
    menu(SchemeMenuItem::Save);
    EXPECT_EQ(scripted.shown,
              (std::vector<std::string>{"warn: 点击方案“Work”保存失败，原有文件未被改动。"}));
}

TEST_F(Schemes, DeleteAsksAndRemovesWhatExists) {
    writeScheme("one", "1 1 默认 F1");
    tmp.write("two_tapvane.ini", "[Main]\r\n");  // its list file is missing
    start();
    form5.open();
    ASSERT_EQ(form5.entries(), (std::vector<std::string>{"one", "two"}));
    scripted.answers = {false};
    form5.command3Click();
    EXPECT_EQ(scripted.shown.back(), "ask: 确定删除点击方案 - “one”吗？");
    EXPECT_TRUE(tmp.exists("one_tapvane.ini"));

    form5.setSelectedIndex(1);
    scripted.answers = {true};
    form5.command3Click();
    EXPECT_FALSE(tmp.exists("two_tapvane.ini"));
    EXPECT_EQ(form5.entries(), (std::vector<std::string>{"one"}));
}

// Deleting the current scheme keeps it current: a save writes it again, and so does the
// shutdown's offer.
TEST_F(Schemes, DeletingTheCurrentScheme) {
    writeScheme("cur", "1 1 默认 F1");
    setPointer("cur");
    start();
    form5.open();
    scripted.answers = {true};
    form5.command3Click();
    EXPECT_FALSE(tmp.exists("cur_tapvane.ini"));
    EXPECT_EQ(pointer(), "cur");
    EXPECT_EQ(form.currentSchemeName, "cur");
    form5.command2Click();

    scripted.answers = {true, true};
    form.close();
    EXPECT_EQ(scripted.shown.back(), "ask: 保存当前的点击方案 - “cur”吗？");
    EXPECT_TRUE(tmp.exists("cur_tapvane.ini"));
    EXPECT_TRUE(view.quitCalled);
}

TEST_F(Schemes, OpeningSavesIntoTheOldSchemeFirst) {
    writeScheme("old", "1 1 默认 F1");
    writeScheme("new", "2 2 默认 F2");
    setPointer("old");
    start();
    form.captureCommand();  // now differs from "old"
    form5.open();
    form5.setSelectedIndex(0);  // "new"
    ASSERT_EQ(form5.entries()[0], "new");
    scripted.answers = {true};
    form5.command1Click();
    EXPECT_EQ(scripted.shown.back(), "ask: 保存当前的点击方案 - “old”吗？");
    EXPECT_EQ(tmp.read("old_tapvane.txt"), tmp.read("Tapvane.txt"));
    EXPECT_NE(tmp.read("new_tapvane.txt"), tmp.read("Tapvane.txt"));
    EXPECT_EQ(pointer(), "new");
    EXPECT_TRUE(view.quitCalled);
    // No exit confirmation and no "saved" message in the shutdown.
    EXPECT_EQ(scripted.shown.size(), 1u);
    EXPECT_EQ(restart().currentSchemeName, "new");
}

// Without a current scheme the shutdown opens the save dialog; after saving there the opened
// scheme, not the one just saved, applies at the next start.
TEST_F(Schemes, OpeningWithoutACurrentSchemeAndSavingFirst) {
    writeScheme("target", "2 2 默认 F2");
    start();
    form5.open();
    scripted.answers = {true};
    form5.command1Click();
    ASSERT_TRUE(form6.isOpen());
    EXPECT_FALSE(view.quitCalled);
    form6.setText("fresh");
    form6.command1Click();
    EXPECT_TRUE(tmp.exists("fresh_tapvane.ini"));
    EXPECT_TRUE(view.quitCalled);
    EXPECT_EQ(pointer(), "target");
    EXPECT_EQ(scripted.shown.size(), 1u);  // no "saved" message while shutting down
}

TEST_F(Schemes, CancellingTheShutdownsSaveDialogEndsTheProgram) {
    start();
    scripted.answers = {true, true};
    form.close();
    ASSERT_TRUE(form6.isOpen());
    form6.frameClose();
    EXPECT_TRUE(view.quitCalled);
    EXPECT_EQ(tmp.entries(), (std::vector<std::string>{"Tapvane.ini", "Tapvane.txt"}));
}

TEST_F(Schemes, NewThenRestartHasNoScheme) {
    writeScheme("w", "1 1 默认 F1");
    setPointer("w");
    start();
    menu(SchemeMenuItem::New);
    Form1& next = restart();
    EXPECT_EQ(next.currentSchemeName, "");
    EXPECT_EQ(next.title(), kTitle);
}

TEST_F(Schemes, AnUnusableRecordedNameIsTreatedAsMissing) {
    tmp.makeFolder("sub");
    tmp.write("sub/x_tapvane.ini", "[Main]\r\n");
    setPointer("sub/x");
    form.Form_Load();
    EXPECT_EQ(scripted.shown,
              (std::vector<std::string>{"warn: 没有找到指定的配置文件，启动将使用默认配置。"}));
    EXPECT_EQ(pointer(), "");
}
