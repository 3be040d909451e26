#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "schemes/form3.h"
#include "schemes/form5.h"
#include "schemes/form6.h"
#include "schemes/scheme_messages.h"
#include "storage/scheme_names.h"
#include "storage/files.h"
#include "storage/ini.h"
#include "keyclick/form1_captions.h"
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
        form.fileMenuClick();
        form3.menuCommand(item);
    }
    void saveAs(const std::string& name) {
        menu(SchemeMenuItem::SaveAs);
        form6.setText(name);
        form6.saveClick();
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
    EXPECT_EQ(storage::schemeNamesIn({"ABC_tapvane.txt", "Tapvane.ini", "_tapvane.ini", "  _tapvane.ini",
                             "abc_tapvane.ini", "x_tapvane.ini.bak", "MyClicks_TAPVANE.INI",
                             "a_tapvane.inib_tapvane.ini"}),
              (std::vector<std::string>{"abc", "x.bak", "myclicks", "ab"}));
    for (const char* ok :
         {"abc", "我的方案", "a b", "'q", "q'", "a'b'", "v1.2", "CONSOLE", "x-y_z"}) {
        EXPECT_TRUE(storage::isUsableSchemeName(ok)) << ok;
    }
    // Each refusal says why. Blanks and quotes around a name are names the current-scheme
    // record would not give back as they were.
    const struct {
        const char* name;
        const char* why;
    } bad[] = {
        {"../x", "不能包含"},  {"a/b", "不能包含"},       {"a\\b", "不能包含"},
        {"C:x", "不能包含"},   {"a*", "不能包含"},        {"a?", "不能包含"},
        {"a|b", "不能包含"},   {"a<b", "不能包含"},       {"a>b", "不能包含"},
        {"\"a\"", "不能包含"}, {"tab\there", "不能包含"}, {"new\nline", "不能包含"},
        {"trail.", "点"},      {".hidden", "点"},         {"..", "点"},
        {"trail ", "空格"},    {" lead", "空格"},         {"  ", "空格"},
        {"'q'", "单引号"},     {"''", "单引号"},          {"CON", "保留"},
        {"nul", "保留"},       {"Com1.txt", "保留"},      {"LPT9", "保留"},
        {"aux .x", "保留"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(storage::isUsableSchemeName(b.name)) << b.name;
        const std::string message = storage::unusableSchemeNameMessage(b.name);
        EXPECT_NE(message.find(b.why), std::string::npos) << b.name << ": " << message;
        EXPECT_EQ(message.rfind(std::string("方案名称“") + b.name + "”不可用：", 0), 0u) << message;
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
    form5.openClick();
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
    form5.openClick();
    form5.deleteClick();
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
    EXPECT_EQ(form.currentSchemeName(), "MyClicks");
    EXPECT_EQ(form.title(), std::string(kTitle) + " - MyClicks");
    EXPECT_EQ(tmp.read("MyClicks_tapvane.txt"), tmp.read("Tapvane.txt"));

    form.NewProj();  // a different configuration, not saved
    form5.open();
    EXPECT_EQ(form5.entries(), (std::vector<std::string>{"myclicks"}));
    scripted.answers = {false};  // do not save the new, empty configuration
    form5.openClick();
    EXPECT_TRUE(view.quitCalled);
    EXPECT_EQ(pointer(), "myclicks");

    Form1& next = restart();
    EXPECT_EQ(next.currentSchemeName(), "myclicks");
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
    form6.saveClick();
    EXPECT_EQ(scripted.shown.back(), "ask: 点击方案“old”已经存在，仍要继续保存吗？");
    EXPECT_TRUE(form6.isOpen());
    EXPECT_EQ(tmp.read("old_tapvane.ini"), "[Main]\r\n");
    EXPECT_EQ(pointer(), "");

    scripted.answers = {true};
    form6.saveClick();
    EXPECT_FALSE(form6.isOpen());
    EXPECT_EQ(tmp.read("old_tapvane.txt"), tmp.read("Tapvane.txt"));
    EXPECT_EQ(form.currentSchemeName(), "old");
}

// A name the files or the current-scheme record cannot hold is refused before anything is
// written; the refusal says why, and the dialog stays open for another name.
TEST_F(Schemes, SaveDialogRefusesEmptyAndUnusableNames) {
    start();
    menu(SchemeMenuItem::SaveAs);
    form6.setText("");
    form6.saveClick();
    EXPECT_EQ(scripted.shown, (std::vector<std::string>{"info: 请填写方案名称!"}));
    for (const char* name : {"../escape", "CON", "a:b", " lead", "'q'", "trail "}) {
        scripted.shown.clear();
        form6.setText(name);
        form6.saveClick();
        EXPECT_EQ(scripted.shown,
                  (std::vector<std::string>{"info: " + storage::unusableSchemeNameMessage(name)}));
    }
    EXPECT_TRUE(form6.isOpen());
    EXPECT_EQ(tmp.entries(), (std::vector<std::string>{"Tapvane.ini", "Tapvane.txt"}));
    EXPECT_EQ(form.currentSchemeName(), "");

    form6.setText("中文方案");
    form6.saveClick();
    EXPECT_TRUE(tmp.exists("中文方案_tapvane.ini"));
    EXPECT_TRUE(tmp.exists("中文方案_tapvane.txt"));
}

// Every name the save dialog takes is recorded as it was typed and found again at the next
// start.
TEST_F(Schemes, SavedNamesComeBackExactly) {
    writeList({"1 2 默认 F1"});
    start();
    for (const char* name : {"a b", "'q", "q'", "a'b'", "v1.2", "我的 方案", "x-y_z"}) {
        SCOPED_TRACE(name);
        scripted.shown.clear();
        saveAs(name);
        EXPECT_EQ(pointer(), name);
        EXPECT_EQ(form.currentSchemeName(), name);
        Form1& next = restart();
        EXPECT_EQ(next.currentSchemeName(), name);
        EXPECT_EQ(next.list().size(), 1u);
        // Saved, and no missing-scheme warning at the start.
        EXPECT_EQ(scripted.shown, (std::vector<std::string>{"info: " + schemeSavedMessage(name)}));
    }
}

TEST_F(Schemes, MenuSaveWithAndWithoutACurrentScheme) {
    start();
    menu(SchemeMenuItem::Save);
    EXPECT_TRUE(form6.isOpen());  // no current scheme: the save dialog instead
    form6.cancelClick();
    EXPECT_TRUE(form.visible());
    EXPECT_FALSE(form.trayIconShown());

    setPointer("  Work ");
    menu(SchemeMenuItem::Save);
    EXPECT_EQ(scripted.shown, (std::vector<std::string>{"info: 点击方案“Work”已经保存。"}));
    EXPECT_EQ(tmp.read("Work_tapvane.ini"), tmp.read("Tapvane.ini"));
    EXPECT_EQ(tmp.read("Work_tapvane.txt"), tmp.read("Tapvane.txt"));
}

// The menu's save writes both scheme files or neither: when the list cannot be written, the
// settings written a moment before are put back, and the message tells the truth. Run as the
// superuser, permissions stop nobody, so the refused list is one the writer refuses for what
// it is: without any write bit, a folder, a link to a FIFO.
TEST_F(Schemes, AMenuSaveWritesBothSchemeFilesOrNeither) {
    namespace fs = std::filesystem;
    const std::string failed = "warn: 点击方案“Work”保存失败，原有文件未被改动。";
    const std::string notRegular = "warn: 点击方案“Work”保存失败：“Work_tapvane.txt”" +
                                   storage::refusalText(storage::WriteOutcome::NotRegularFile) +
                                   "。原有文件未被改动。";
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string message;
    };
    std::vector<Case> cases = {
        {"the list is a folder", [&] { tmp.makeFolder("Work_tapvane.txt"); }, notRegular},
        {"the settings are a folder",
         [&] {
             fs::remove(tmp.path("Work_tapvane.ini"));
             tmp.makeFolder("Work_tapvane.ini");
             tmp.write("Work_tapvane.txt", "old txt");
         },
         "warn: 点击方案“Work”保存失败：“Work_tapvane.ini”" +
             storage::refusalText(storage::WriteOutcome::NotRegularFile) + "。原有文件未被改动。"},
#ifndef _WIN32
        {"the list has no write bit",
         [&] {
             tmp.write("Work_tapvane.txt", "old txt");
             fs::permissions(tmp.path("Work_tapvane.txt"), fs::perms::owner_read);
         },
         failed},
        {"the list is a link to a FIFO",
         [&] {
             ASSERT_EQ(::mkfifo(tmp.path("fifo").c_str(), 0600), 0);
             fs::create_symlink("fifo", tmp.path("Work_tapvane.txt"));
         },
         notRegular},
#endif
    };
    start();
    form.captureCommand();  // the working files differ from the scheme's
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp.path("Work_tapvane.ini"));
        fs::remove_all(tmp.path("Work_tapvane.txt"));
        fs::remove_all(tmp.path("fifo"));
        tmp.write("Work_tapvane.ini", "[Main]\r\nold=1\r\n");
        c.spoil();
        setPointer("Work");
        form.savePara();
        const std::vector<std::string> before = tmp.entries();
        const auto bytes = [&](const char* name) {
            return fs::is_regular_file(tmp.path(name)) ? tmp.read(name) : std::string("-");
        };
        const std::string ini = bytes("Work_tapvane.ini"), txt = bytes("Work_tapvane.txt");
        scripted.shown.clear();
        menu(SchemeMenuItem::Save);
        EXPECT_EQ(scripted.shown, (std::vector<std::string>{c.message}));
        EXPECT_EQ(bytes("Work_tapvane.ini"), ini);
        EXPECT_EQ(bytes("Work_tapvane.txt"), txt);
        EXPECT_EQ(tmp.entries(), before);  // no temporary file left
    }
}

// Save-as under a new name whose list cannot be written: no scheme is made, none is listed,
// and the record keeps the scheme that was current.
TEST_F(Schemes, AFailedSaveAsUnderANewNameLeavesNoScheme) {
    writeScheme("old", "1 1 默认 F1");
    setPointer("old");
    start();
    tmp.makeFolder("fresh_tapvane.txt");
    saveAs("fresh");
    EXPECT_EQ(scripted.shown.back(),
              "warn: 点击方案“fresh”保存失败：“fresh_tapvane.txt”" +
                  storage::refusalText(storage::WriteOutcome::NotRegularFile) +
                  "。原有文件未被改动。");
    EXPECT_TRUE(form6.isOpen());
    EXPECT_FALSE(tmp.exists("fresh_tapvane.ini"));
    EXPECT_EQ(pointer(), "old");
    form6.cancelClick();
    form5.open();
    EXPECT_EQ(form5.entries(), (std::vector<std::string>{"old"}));
}

// Opening and "新建" when the current-scheme record cannot be written: they say so and change
// nothing, neither now nor at the next start.
TEST_F(Schemes, OpenAndNewLeaveThingsAsTheyWereWhenTheRecordCannotBeWritten) {
    namespace fs = std::filesystem;
    writeScheme("old", "1 1 默认 F1");
    writeScheme("other", "2 2 默认 F2");
    setPointer("old");
    start();
    // No write bit (on Windows, the read-only attribute).
    fs::permissions(tmp.path("Tapvane.inf"), fs::perms::owner_read | fs::perms::group_read |
                                                 fs::perms::others_read);
    const std::string record = tmp.read("Tapvane.inf");
    const std::string title = form.title();

    form5.open();
    form5.setSelectedIndex(1);
    ASSERT_EQ(form5.entries()[1], "other");
    scripted.shown.clear();
    form5.openClick();
    EXPECT_EQ(scripted.shown, (std::vector<std::string>{"warn: " + schemeOpenRecordFailedMessage(
                                                                       "other")}));
    EXPECT_TRUE(form5.isOpen());
    EXPECT_FALSE(view.quitCalled);
    form5.cancelClick();

    scripted.shown.clear();
    menu(SchemeMenuItem::New);
    EXPECT_EQ(scripted.shown,
              (std::vector<std::string>{std::string("warn: ") + captions::kNewRecordFailed}));
    EXPECT_EQ(form.title(), title);
    EXPECT_EQ(form.currentSchemeName(), "old");
    EXPECT_EQ(form.list().size(), 1u);

    EXPECT_EQ(tmp.read("Tapvane.inf"), record);
    Form1& next = restart();
    EXPECT_EQ(next.currentSchemeName(), "old");
    EXPECT_EQ(next.list().size(), 1u);
    fs::permissions(tmp.path("Tapvane.inf"), fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(Schemes, DeleteAsksAndRemovesWhatExists) {
    writeScheme("one", "1 1 默认 F1");
    tmp.write("two_tapvane.ini", "[Main]\r\n");  // its list file is missing
    start();
    form5.open();
    ASSERT_EQ(form5.entries(), (std::vector<std::string>{"one", "two"}));
    scripted.answers = {false};
    form5.deleteClick();
    EXPECT_EQ(scripted.shown.back(), "ask: 确定删除点击方案 - “one”吗？");
    EXPECT_TRUE(tmp.exists("one_tapvane.ini"));

    form5.setSelectedIndex(1);
    scripted.answers = {true};
    form5.deleteClick();
    EXPECT_FALSE(tmp.exists("two_tapvane.ini"));
    EXPECT_EQ(form5.entries(), (std::vector<std::string>{"one"}));
}

// Every listed entry can be deleted: the files it was listed from go, whatever its name. One
// whose name the program cannot use is refused on opening with the reason, not taken at the
// next start for a missing scheme.
TEST_F(Schemes, OddListedNamesAreDeletedAndRefusedOnOpening) {
    tmp.write("a _tapvane.ini", "[Main]\r\n");
    tmp.write("a _tapvane.txt", "");
#ifndef _WIN32
    // Made elsewhere: the save dialog refuses "CON", a device name on Windows.
    tmp.write("CON_tapvane.ini", "[Main]\r\n");
    tmp.write("CON_tapvane.TXT", "");
    const std::vector<std::string> listed{"a ", "con"};
#else
    const std::vector<std::string> listed{"a "};
#endif
    start();
    form5.open();
    ASSERT_EQ(form5.entries(), listed);
    for (const std::string& name : listed) {
        SCOPED_TRACE(name);
        scripted.shown.clear();
        form5.setSelectedIndex(0);
        form5.openClick();
        ASSERT_EQ(scripted.shown.size(), 1u);
        EXPECT_EQ(scripted.shown[0].rfind("warn: 点击方案“" + name + "”无法打开：方案名称不能", 0),
                  0u)
            << scripted.shown[0];
        EXPECT_TRUE(form5.isOpen());
        EXPECT_EQ(form5.openedName(), "");

        scripted.answers = {true};
        form5.deleteClick();
        EXPECT_EQ(scripted.shown.back(), "ask: 确定删除点击方案 - “" + name + "”吗？");
        EXPECT_EQ(scripted.shown.size(), 2u);  // no complaint
    }
    EXPECT_TRUE(form5.entries().empty());
    EXPECT_EQ(tmp.entries(), (std::vector<std::string>{"Tapvane.txt"}));
}

#ifndef _WIN32
// Two schemes whose names differ only in letter case are both listed under the lower-case
// name; opening or deleting one entry acts on its own files, not the other's.
TEST_F(Schemes, OpenAndDeleteActOnTheListedFilesWhenNamesDifferInCase) {
    writeScheme("ABC", "1 1 默认 F1");
    writeScheme("abc", "2 2 默认 F2");
    start();
    form5.open();
    ASSERT_EQ(form5.entries(), (std::vector<std::string>{"abc", "abc"}));
    form5.setSelectedIndex(0);   // listed from ABC_tapvane.ini
    scripted.answers = {false};  // do not save the configuration into a scheme first
    form5.openClick();
    ASSERT_TRUE(view.quitCalled);
    EXPECT_EQ(pointer(), "ABC");
    {
        Form1& next = restart();
        EXPECT_EQ(next.currentSchemeName(), "ABC");
        ASSERT_EQ(next.list().size(), 1u);
        EXPECT_NE(next.list().line(0).find("F1"), std::string::npos);
        Form5 dialog{next, prompts};
        dialog.open();
        dialog.setSelectedIndex(1);  // listed from abc_tapvane.ini
        dialog.openClick();
        dialog.recordOpened();  // as the program does when the shutdown is over
        EXPECT_EQ(pointer(), "abc");
    }
    Form1& last = restart();
    ASSERT_EQ(last.list().size(), 1u);
    EXPECT_NE(last.list().line(0).find("F2"), std::string::npos);
    Form5 dialog{last, prompts};
    dialog.open();
    scripted.answers = {true};
    dialog.deleteClick();  // the first entry, listed from ABC_tapvane.ini
    EXPECT_EQ(dialog.entries(), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(tmp.entries(), (std::vector<std::string>{"Tapvane.inf", "Tapvane.ini", "Tapvane.txt",
                                                       "abc_tapvane.ini", "abc_tapvane.txt"}));
}
#endif

// A delete that cannot remove the scheme's files says so and keeps the entry, as the next
// listing would show it again; an entry that is no scheme's own file is left alone, as opening
// it is.
TEST_F(Schemes, ADeleteThatCannotRemoveTheFilesSaysSo) {
    writeScheme("stuck", "1 1 默认 F1");
    tmp.write("x_tapvane.ini.bak", "[Main]\r\n");
    start();
    form5.open();
    ASSERT_EQ(form5.entries(), (std::vector<std::string>{"stuck", "x.bak"}));
    // Between listing and deleting, a folder took the settings file's place.
    std::filesystem::remove(storage::toPath(tmp.path("stuck_tapvane.ini")));
    tmp.makeFolder("stuck_tapvane.ini/inside");
    scripted.answers = {true};
    form5.deleteClick();
    EXPECT_EQ(scripted.shown.back(),
              "warn: 点击方案“stuck”没有删除干净：无法删除文件“stuck_tapvane.ini”。"
              "请检查程序文件夹是否可写。");
    EXPECT_EQ(form5.entries(), (std::vector<std::string>{"stuck", "x.bak"}));

    form5.setSelectedIndex(1);
    scripted.answers = {true};
    form5.deleteClick();
    EXPECT_EQ(scripted.shown.back(), "warn: 没有找到点击方案“x.bak”的配置文件，无法删除。");
    EXPECT_TRUE(tmp.exists("x_tapvane.ini.bak"));
    EXPECT_EQ(form5.entries().size(), 2u);
}

// Save under a new name says it failed, and writes no scheme file, when the current-scheme
// record cannot be written.
TEST_F(Schemes, SaveAsFailsWhenTheRecordCannotBeWritten) {
    namespace fs = std::filesystem;
    start();
    menu(SchemeMenuItem::SaveAs);
    const auto saveFails = [&](const std::string& name, const std::string& recorded) {
        scripted.shown.clear();
        form6.setText(name);
        form6.saveClick();
        EXPECT_EQ(scripted.shown,
                  (std::vector<std::string>{"warn: " + schemeRecordFailedMessage(name)}));
        EXPECT_EQ(pointer(), recorded);
        EXPECT_TRUE(form6.isOpen());  // for another try, or "取消"
        EXPECT_FALSE(form.visible());
        EXPECT_EQ(form.currentSchemeName(), "");
        EXPECT_EQ(form.title(), kTitle);
        EXPECT_FALSE(tmp.exists(name + "_tapvane.ini"));
        EXPECT_FALSE(tmp.exists(name + "_tapvane.txt"));
    };
    tmp.makeFolder("Tapvane.inf");  // a folder where the file should be
    saveFails("n1", "");
    // A read-only pointer file (on Windows, the read-only attribute).
    fs::remove(storage::toPath(tmp.path("Tapvane.inf")));
    setPointer("old");
    fs::permissions(storage::toPath(tmp.path("Tapvane.inf")),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    saveFails("n2", "old");
    fs::permissions(storage::toPath(tmp.path("Tapvane.inf")), fs::perms::owner_write,
                    fs::perm_options::add);
}

// Deleting the current scheme keeps it current: a save writes it again, and so does the
// shutdown's offer.
TEST_F(Schemes, DeletingTheCurrentScheme) {
    writeScheme("cur", "1 1 默认 F1");
    setPointer("cur");
    start();
    form5.open();
    scripted.answers = {true};
    form5.deleteClick();
    EXPECT_FALSE(tmp.exists("cur_tapvane.ini"));
    EXPECT_EQ(pointer(), "cur");
    EXPECT_EQ(form.currentSchemeName(), "cur");
    form5.cancelClick();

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
    form5.openClick();
    EXPECT_EQ(scripted.shown.back(), "ask: 保存当前的点击方案 - “old”吗？");
    EXPECT_EQ(tmp.read("old_tapvane.txt"), tmp.read("Tapvane.txt"));
    EXPECT_NE(tmp.read("new_tapvane.txt"), tmp.read("Tapvane.txt"));
    EXPECT_EQ(pointer(), "new");
    EXPECT_TRUE(view.quitCalled);
    // No exit confirmation and no "saved" message in the shutdown.
    EXPECT_EQ(scripted.shown.size(), 1u);
    EXPECT_EQ(restart().currentSchemeName(), "new");
}

// Without a current scheme the shutdown opens the save dialog; after saving there the opened
// scheme, not the one just saved, applies at the next start.
TEST_F(Schemes, OpeningWithoutACurrentSchemeAndSavingFirst) {
    writeScheme("target", "2 2 默认 F2");
    start();
    form5.open();
    scripted.answers = {true};
    form5.openClick();
    ASSERT_TRUE(form6.isOpen());
    EXPECT_FALSE(view.quitCalled);
    form6.setText("fresh");
    form6.saveClick();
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
    EXPECT_EQ(next.currentSchemeName(), "");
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
