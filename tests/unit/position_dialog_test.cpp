#include <gtest/gtest.h>

#include <functional>

#include "keyclick/form8.h"
#include "model/position_line.h"
#include "schemes/form3.h"
#include "schemes/form5.h"
#include "schemes/form6.h"
#include "support/form1_fixture.h"

using namespace tapvane;
using Strings = std::vector<std::string>;

namespace {

struct PositionDialog : ::testing::Test {
    PositionList list;
    int saves = 0;
    Strings told;
    Strings asked;
    std::vector<bool> answers;  // for the questions, in order
    Form8 dialog{list, [this] { ++saves; }, [this](const std::string& m) { told.push_back(m); },
                 [this](const std::string& q) {
                     asked.push_back(q);
                     const bool yes = !answers.empty() && answers.front();
                     if (!answers.empty()) {
                         answers.erase(answers.begin());
                     }
                     return yes;
                 }};

    void openOn(const std::string& line) {
        list.append(line);
        list.setCurrent(static_cast<int>(list.size()) - 1);
        dialog.open();
    }
};

}  // namespace

TEST_F(PositionDialog, HasTheFiftyOneKeyEntries) {
    const auto& e = Form8::comboEntries();
    ASSERT_EQ(e.size(), 51u);
    EXPECT_EQ(e[0], "<热键未定义>");
    EXPECT_EQ(e[1], "F1");
    EXPECT_EQ(e[11], "PageUp");
    EXPECT_EQ(e[14], "Home");
    EXPECT_EQ(e[15], "0");
    EXPECT_EQ(e[25], "A");
    EXPECT_EQ(e[50], "Z");
}

TEST_F(PositionDialog, ConfirmWithoutChangesWritesTheSameFieldsBack) {
    struct Case {
        std::string line;
        bool ctrl, shift;
        std::string key, text, written;
    };
    const Case cases[] = {
        {"  10   20      默认  <热键未定义>", false, false, "<热键未定义>", "",
         "  10   20      默认  <热键未定义> "},
        {fullLayout("5", "6", "单击.左键", "Ctrl+Shift+F3", "a`{Space`}b`{Enter`}c"), true, true,
         "F3", "a b\r\nc", "   5    6   单击.左键  Ctrl+Shift+F3 a`{Space`}b`{Enter`}c"},
        {fullLayout("5", "6", "默认", "Shift+PageDown", ""), false, true, "PageDown", "",
         "   5    6      默认  Shift+PageDown "},
        // Keys the list does not offer show as undefined, but the modifiers stay ticked.
        {fullLayout("5", "6", "默认", "Ctrl+↓", ""), true, false, "<热键未定义>", "",
         "   5    6      默认  Ctrl+<热键未定义> "},
        {fullLayout("5", "6", "默认", "f3", ""), false, false, "<热键未定义>", "",
         "   5    6      默认  <热键未定义> "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        list.clear();
        dialog.cancel();
        openOn(c.line);
        EXPECT_EQ(dialog.ctrl(), c.ctrl);
        EXPECT_EQ(dialog.shift(), c.shift);
        EXPECT_EQ(Form8::comboEntries()[dialog.comboIndex()], c.key);
        EXPECT_EQ(dialog.text(), c.text);
        dialog.confirm();
        EXPECT_EQ(list.line(0), c.written);
        EXPECT_FALSE(dialog.isOpen());
    }
    EXPECT_EQ(saves, 5);
}

TEST_F(PositionDialog, BuildsHotkeyAndStoredText) {
    openOn("  10   20      默认  <热键未定义>");
    EXPECT_EQ(dialog.positionCaption(), "点击(10,20)，使用热键");
    dialog.setShift(true);
    dialog.setComboIndex(41);  // Q
    EXPECT_EQ(dialog.hotkeyText(), "Shift+Q");
    dialog.setShift(false);
    dialog.setCtrl(true);
    dialog.setComboIndex(22);  // 7
    EXPECT_EQ(dialog.hotkeyText(), "Ctrl+7");
    dialog.setText(" ");
    dialog.confirm();
    EXPECT_EQ(list.line(0), "  10   20      默认  Ctrl+7 `{Space`}");
    EXPECT_EQ(splitLine(list.line(0)).size(), 5u);
}

TEST_F(PositionDialog, CancelChangesNothing) {
    openOn("  10   20      默认  F1 ");
    dialog.setComboIndex(2);
    dialog.cancel();
    EXPECT_EQ(list.line(0), "  10   20      默认  F1 ");
    EXPECT_EQ(saves, 0);
}

// The dialog follows the line it was opened for while the list changes under it.
TEST_F(PositionDialog, ConfirmFollowsItsLineAndNeverWritesAnother) {
    openOn("   1    1      默认  F1 ");
    list.append("   2    2      默认  F2 ");
    list.setCurrent(1);
    dialog.open();  // already open: not refilled
    EXPECT_EQ(dialog.positionCaption(), "点击(1,1)，使用热键");
    dialog.setComboIndex(5);  // F5
    list.swapLines(0, 1);
    dialog.confirm();
    EXPECT_EQ(list.line(0), "   2    2      默认  F2 ");
    EXPECT_EQ(list.line(1), "   1    1      默认  F5 ");

    EXPECT_EQ(told, Strings{});

    // Deleted while the dialog was open: nothing is written, and the user hears of it.
    list.setCurrent(1);
    dialog.open();
    list.removeAt(1);
    dialog.confirm();
    EXPECT_FALSE(dialog.isOpen());
    EXPECT_EQ(list.lines(), (std::vector<std::string>{"   2    2      默认  F2 "}));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(told, Strings{"鼠标位置(1,1)已不在列表中，设定的热键和输入文字没有保存。"});
}

// Which texts the click could not type as written, and what the warning says of them.
TEST_F(PositionDialog, WarnsOfATextThatCannotBeTypedAsWritten) {
    struct Case {
        const char* entered;
        const char* reason;  // in the warning; empty when there is no warning
    };
    const Case cases[] = {
        {"", ""},
        {"hello world\r\n你好", ""},
        {"50{%} {(}a{)} {{}b{}}", ""},
        {"+a^c{ENTER 2}(xy)~", ""},
        {"50%", "“%”后面没有要按的键"},
        {"a +", "“+”后面没有要按的键"},
        {"f{x", "“{”没有配对的“}”"},
        {"a}", "“}”前面没有配对的“{”"},
        {"(注意", "“(”没有配对的“)”"},
        {"注意)", "“)”前面没有配对的“(”"},
        {"f()", "“()”里没有要输入的内容"},
        {"{ENTRE}", "“{ENTRE}”不是能按的键名"},
        {"{a x}", "“{a x}”里的重复次数不对"},
        {"{a 10001}", "按键超过 10000 个"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entered);
        const std::string warning = Form8::untypableTextWarning(c.entered);
        if (std::string(c.reason).empty()) {
            EXPECT_EQ(warning, "");
            continue;
        }
        EXPECT_EQ(warning, std::string("这段文字无法按原样输入：") + c.reason +
                               "。点击时将不输入任何文字。\r\n"
                               "要输入 + ^ % ~ ( ) { } 这些符号本身，请写成 {+} {^} {%} {~} {(} "
                               "{)} {{} {}}。\r\n\r\n仍要保存吗？");
    }
}

// Confirm with such a text asks first: No goes back to the text with nothing written, Yes keeps
// the text as entered.
TEST_F(PositionDialog, ConfirmKeepsAnUntypableTextOnlyWhenTheUserSaysSo) {
    openOn("  10   20      默认  F1 ");
    dialog.setText("50%");
    answers = {false};
    dialog.confirm();
    EXPECT_EQ(asked, Strings{Form8::untypableTextWarning("50%")});
    EXPECT_TRUE(dialog.isOpen());
    EXPECT_EQ(list.line(0), "  10   20      默认  F1 ");
    EXPECT_EQ(saves, 0);

    answers = {true};
    dialog.confirm();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_FALSE(dialog.isOpen());
    EXPECT_EQ(list.line(0), "  10   20      默认  F1 50%");
    EXPECT_EQ(saves, 1);

    // A text that types as written is not asked about.
    list.setCurrent(0);
    dialog.open();
    dialog.setText("50{%}");
    dialog.confirm();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(list.line(0), "  10   20      默认  F1 50{%}");
    EXPECT_EQ(told, Strings{});
}

TEST_F(PositionDialog, DoesNotOpenWithoutACurrentLine) {
    list.append("1 2 默认 F1");
    dialog.open();
    EXPECT_FALSE(dialog.isOpen());
}

namespace {

// The dialog in the program: the main window reloads its list from the file when a scheme is
// saved under a new name, which gives every line a new identity.
struct PositionDialogAcrossReloads : tapvane::testing::Form1Test {
    Form5 form5{form, prompts};
    Form6 form6{form, prompts};
    Form3 form3{form, form5, form6, prompts};
    const Strings lines = {fullLayout("10", "20", "默认", "F1", ""),
                           fullLayout("30", "40", "单击.右键", "F2", ""),
                           fullLayout("50", "60", "默认", "F3", "")};

    PositionDialogAcrossReloads() {
        writeList(lines);
        start();
    }
    void openOn(int line) {
        form.listSelectionChanged({static_cast<std::size_t>(line)}, line);
        form.openPositionDialog();
        ASSERT_TRUE(form.form8().isOpen());
        form.form8().setComboIndex(5);  // F5
        form.form8().setText("hi");
    }
    // "文件" writes the working files and pops up the menu; `meanwhile` is what the user does
    // in the main window while the save dialog is open, before "保存".
    void saveAs(const std::string& name, const std::function<void()>& meanwhile = {}) {
        form.fileMenuClick();
        form3.menuCommand(SchemeMenuItem::SaveAs);
        if (meanwhile) {
            meanwhile();
        }
        form6.setText(name);
        form6.saveClick();
        ASSERT_FALSE(form6.isOpen());
    }
    std::string listFile() const { return storage::decodeAnsi(tmp.read("Tapvane.txt")); }
};

}  // namespace

TEST_F(PositionDialogAcrossReloads, SavingAsASchemeKeepsTheDialogOnItsLine) {
    openOn(1);
    saveAs("方案");
    ASSERT_EQ(form.list().lines(), lines);
    ASSERT_TRUE(form.form8().isOpen());
    scripted.shown.clear();

    form.form8().confirm();
    const std::string rewritten = fullLayout("30", "40", "单击.右键", "F5", "hi");
    EXPECT_EQ(form.list().line(1), rewritten);
    EXPECT_EQ(form.list().line(0), lines[0]);
    EXPECT_EQ(form.list().line(2), lines[2]);
    EXPECT_EQ(listFile(), lines[0] + "\r\n" + rewritten + "\r\n" + lines[2] + "\r\n");
    EXPECT_EQ(scripted.shown, Strings{});
}

// A reload that does not bring the line back in its place (the file changed behind the
// program's back, or the list is new): Confirm writes nothing and says so.
TEST_F(PositionDialogAcrossReloads, ALineThatDidNotComeBackIsReportedOnConfirm) {
    struct Case {
        const char* name;
        Strings file;  // the list file the reload finds; empty for the new-configuration command
    };
    const Case cases[] = {
        {"moved", {lines[0], fullLayout("31", "40", "单击.右键", "F2", ""), lines[2]}},
        {"shorter", {lines[0]}},
        {"new configuration", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeList(lines);
        form.Form1Load();
        openOn(1);
        if (c.file.empty()) {
            form.NewProj();
        } else {
            writeList(c.file);
            form.Form1Load();
        }
        const Strings before = form.list().lines();
        scripted.shown.clear();
        form.form8().confirm();
        EXPECT_FALSE(form.form8().isOpen());
        EXPECT_EQ(form.list().lines(), before);
        EXPECT_EQ(scripted.shown,
                  Strings{"warn: 鼠标位置(30,40)已不在列表中，设定的热键和输入文字没有保存。"});
    }
}

// Saving under a new name copies what the window holds, not what the files held when the menu
// opened: a line moved and a click type changed meanwhile are in the scheme and in the list
// after the reload. Two lines share x and y here, and the dialog open on one of them still
// rewrites that one after the reload, never the other.
TEST_F(PositionDialogAcrossReloads, SavingAsKeepsUnsavedEditsAndTheDialogOnItsLine) {
    writeList({fullLayout("10", "20", "默认", "F1", ""), fullLayout("10", "20", "默认", "F2", ""),
               fullLayout("50", "60", "默认", "F3", "")});
    form.Form1Load();
    openOn(1);  // the F2 line
    saveAs("方案", [this] {
        form.cpmoveup();  // the F2 line goes first
        form.listSelectionChanged({2}, 2);
        form.changeCM();  // the F3 line clicks "单击.左键"
    });
    const Strings edited = {fullLayout("10", "20", "默认", "F2", ""),
                            fullLayout("10", "20", "默认", "F1", ""),
                            fullLayout("50", "60", "单击.左键", "F3", "")};
    EXPECT_EQ(form.list().lines(), edited);
    // Written before the reload: the changed line still in the layout the type change gives it.
    const std::string file = edited[0] + "\r\n" + edited[1] + "\r\n" +
                             compactLayout("50", "60", "单击.左键", "F3", "") + "\r\n";
    EXPECT_EQ(storage::decodeAnsi(tmp.read("方案_tapvane.txt")), file);
    EXPECT_EQ(listFile(), file);
    ASSERT_TRUE(form.form8().isOpen());

    scripted.shown.clear();
    form.form8().confirm();
    EXPECT_EQ(form.list().lines(), (Strings{fullLayout("10", "20", "默认", "F5", "hi"), edited[1],
                                            edited[2]}));
    EXPECT_EQ(scripted.shown, Strings{});
}

// The menu's plain save writes the working files again before the copy: a line captured while
// the menu was up is in the scheme.
TEST_F(PositionDialogAcrossReloads, SavingTheCurrentSchemeKeepsWhatChangedSinceTheMenuOpened) {
    saveAs("方案");
    form.fileMenuClick();
    fake.setCursor({70, 80});
    form.Timer1();
    form.captureCommand();  // Alt+Z: a new line, not yet saved
    form3.menuCommand(SchemeMenuItem::Save);
    const std::string scheme = storage::decodeAnsi(tmp.read("方案_tapvane.txt"));
    EXPECT_NE(scheme.find(newPositionLayout("70", "80")), std::string::npos) << scheme;
    EXPECT_EQ(tmp.read("方案_tapvane.txt"), tmp.read("Tapvane.txt"));
}

// The list keeps the id of every line that a reload brings back as it was, whatever its layout,
// matching from the top and then from the bottom; every other line is new.
TEST(PositionListIds, AReloadKeepsTheIdsOfTheLinesThatCameBack) {
    const std::string a = fullLayout("10", "20", "默认", "F1", "");
    const std::string b = fullLayout("10", "20", "默认", "F2", "");
    const std::string c = fullLayout("50", "60", "单击.左键", "F3", "x`{Space`}y");
    const std::string d = fullLayout("70", "80", "默认", "<热键未定义>", "");
    struct Case {
        const char* name;
        Strings before;
        Strings after;
        std::vector<int> keeps;  // for each line after: the line before whose id it has, or -1
    };
    const Case cases[] = {
        {"the same", {a, b, c}, {a, b, c}, {0, 1, 2}},
        {"another layout",
         {compactLayout("10", "20", "默认", "F1", ""), newPositionLayout("70", "80")},
         {a, d},
         {0, 1}},
        {"one added", {a, b, c}, {a, d, b, c}, {0, -1, 1, 2}},
        {"one removed", {a, d, b, c}, {a, b, c}, {0, 2, 3}},
        {"one changed", {a, b, c}, {a, fullLayout("10", "20", "默认", "F9", ""), c}, {0, -1, 2}},
        {"a text changed", {c}, {fullLayout("50", "60", "单击.左键", "F3", "x")}, {-1}},
        // Same x and y, other hotkeys: swapped lines are not taken for each other.
        {"swapped", {a, b}, {b, a}, {-1, -1}},
        {"one of two equal lines gone", {a, a}, {a}, {0}},
        {"emptied", {a, b}, {}, {}},
        {"filled", {}, {a, b}, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PositionList list;
        for (const std::string& line : c.before) {
            list.append(line);
        }
        std::vector<std::uint64_t> ids;
        for (std::size_t i = 0; i < list.size(); ++i) {
            ids.push_back(list.idAt(i));
        }
        list.setCurrent(0);
        list.reload(c.after);
        ASSERT_EQ(list.lines(), c.after);
        EXPECT_EQ(list.current(), -1);
        for (std::size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(i);
            if (c.keeps[i] >= 0) {
                EXPECT_EQ(list.idAt(i), ids[static_cast<std::size_t>(c.keeps[i])]);
            } else {
                for (const std::uint64_t old : ids) {
                    EXPECT_NE(list.idAt(i), old);
                }
            }
        }
    }
}
