/*
 * Drives the main form's list commands the way the window would: a test starts the form, sets the
 * selection and current line through listSelectionChanged, then calls a key, menu or button
 * handler. Results are read back from the form's list and labels, from the recording fakes for the
 * system, the view and the hooks, and from the files in the temporary folder. Selection and
 * current line are separate state, and the commands differ in which of them they use.
 */
#include <gtest/gtest.h>

#include "model/position_line.h"
#include "storage/list_file.h"
#include "support/form1_fixture.h"

using namespace tapvane;
using tapvane::testing::Form1Test;

namespace {

struct ListEditing : Form1Test {
    void startWithCount(int n) {
        std::vector<std::string> lines;
        for (int i = 0; i < n; ++i) {
            lines.push_back(std::to_string(i) + " " + std::to_string(i * 10) + " 默认 F" +
                            std::to_string(i + 1));
        }
        writeList(lines);
        start();
    }
    // Joins the x fields so that the order of the lines reads as one string, such as "0213". Keep
    // lists to ten lines or fewer, or the digits become ambiguous.
    std::string xs() const {
        std::string out;
        for (const std::string& l : form.list().lines()) {
            out += parseLine(l).x;
        }
        return out;
    }
};

}  // namespace

TEST_F(ListEditing, DeleteRemovesTheSelectionAndTheKeySaves) {
    startWithCount(5);
    const std::string before = tmp.read("Tapvane.txt");
    form.listSelectionChanged({1, 3}, 3);
    form.DeleteCO();  // the menu item: no save
    EXPECT_EQ(xs(), "024");
    EXPECT_EQ(form.countText(), "3 个鼠标位置");
    EXPECT_EQ(tmp.read("Tapvane.txt"), before);

    form.listSelectionChanged({}, 0);
    form.listKeyDown(vk::kDelete, false);  // nothing selected: nothing removed, still saved
    EXPECT_EQ(xs(), "024");
    PositionList saved;
    // Reads the file back into a separate list, so the comparison shows what was saved and not
    // what the form holds in memory.
    storage::init(form.folder(), saved, kLeft);
    EXPECT_EQ(saved.lines(), form.list().lines());
}

TEST_F(ListEditing, SelectAllOnlyWithCtrl) {
    startWithCount(3);
    form.listKeyDown(vk::kA, false);
    EXPECT_TRUE(form.list().selection().empty());
    form.listKeyDown(vk::kA, true);
    EXPECT_EQ(form.list().selection().size(), 3u);
}

TEST_F(ListEditing, MovesSwapWithTheNeighbourAndStopAtTheEnds) {
    startWithCount(4);
    form.cpmoveup();  // no current line
    EXPECT_EQ(xs(), "0123");
    form.listSelectionChanged({0, 2}, 2);
    form.cpmoveup();
    EXPECT_EQ(xs(), "0213");
    EXPECT_EQ(form.list().current(), 1);
    EXPECT_EQ(form.list().selection(), (std::vector<std::size_t>{0, 1}));
    form.listSelectionChanged({0}, 0);
    form.cpmoveup();
    EXPECT_EQ(xs(), "0213");
    form.listSelectionChanged({3}, 3);
    form.cpmoveDown();
    EXPECT_EQ(xs(), "0213");
    form.listSelectionChanged({2}, 2);
    form.cpmoveDown();
    EXPECT_EQ(xs(), "0231");
    EXPECT_EQ(form.list().current(), 3);
}

TEST_F(ListEditing, ChangeCMCyclesTheCurrentLine) {
    startWithCount(2);
    form.changeCM();  // no current line
    EXPECT_EQ(form.list().line(1), "   1   10      默认  F2 ");
    // The line is current but not selected: the command goes by the current line and leaves it
    // selected.
    form.listSelectionChanged({}, 1);
    form.listDoubleClick();
    EXPECT_EQ(form.list().line(1), " 1  10   单击.左键  F2 ");
    EXPECT_TRUE(form.list().isSelected(1));
}

TEST_F(ListEditing, CaptureCommandAppendsWithoutDialogOrSave) {
    startWithCount(1);
    fake.setCursor({5, 7});
    form.Timer1();
    EXPECT_EQ(form.positionText(), "5 7");
    form.captureCommand();
    EXPECT_EQ(form.list().line(1), "   5    7      默认  <热键未定义>");
    EXPECT_EQ(form.list().current(), 1);
    EXPECT_FALSE(form.form8().isOpen());
    // The file is decoded first because the search string is UTF-8. Finding no placeholder shows
    // that the new line was not saved.
    EXPECT_EQ(storage::decodeAnsi(tmp.read("Tapvane.txt")).find("<热键未定义>"), std::string::npos);
}

TEST_F(ListEditing, PositionTestMovesTheCursorOnlyWhenOn) {
    startWithCount(4);
    form.listSelectionChanged({3}, 3);
    form.listKeyUp(40);
    EXPECT_EQ(fake.transcript(), "");
    form.testModeClick();
    EXPECT_EQ(form.testModeText(), "开");
    form.listKeyUp(40);
    form.listKeyUp(65);
    EXPECT_EQ(fake.transcript(), "move 3,30");
    form.testModeClick();
    EXPECT_EQ(form.testModeText(), "关");
}

// Only a web address reaches the shell; anything else could start a program.
TEST_F(ListEditing, TheProductPageOpensOnlyWhenItIsAWebAddress) {
    start();
    for (const char* page : {"", "calc.exe", "file:///etc/passwd", "https:///x"}) {
        hooks.productPage = page;
        form.productPageClick();
    }
    EXPECT_EQ(fake.transcript(), "");
}

TEST_F(ListEditing, OptionTogglesAndLabels) {
    start();
    form.labelCmClick();
    EXPECT_EQ(form.labelCm(), "双击");
    form.labelCmClick();
    EXPECT_EQ(form.labelCm(), "单击");
    form.labelLrClick();
    EXPECT_EQ(form.labelLrclick(), "右键");
    form.setKeepOnTop(true);
    EXPECT_TRUE(view.topmost);
    form.setKeepOnTop(false);
    EXPECT_FALSE(view.topmost);
    form.productPageClick();
    form.helpClick();
    form.fileMenuClick();
    EXPECT_EQ(fake.transcript(), "open https://example.org/tapvanix");
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"hint", "help"}));
    EXPECT_EQ(view.calls.back(), "scheme menu");
    EXPECT_TRUE(tmp.exists("Tapvane.ini"));  // the file menu saves first
    form.trayNotify(TrayGesture::RightButtonUp);
    EXPECT_EQ(view.calls.back(), "tray menu");
}

TEST_F(ListEditing, ContextMenuActsOnTheCurrentLineAndSelection) {
    startWithCount(3);
    ASSERT_EQ(std::size(kListMenu), 8u);
    form.listMenuCommand(ListMenuItem::ChangeInterview);  // no current line: no dialog
    EXPECT_FALSE(form.form8().isOpen());
    form.listSelectionChanged({2}, 2);
    form.listMenuCommand(ListMenuItem::MoveUp);
    EXPECT_EQ(xs(), "021");
    // The current line followed the move up to row 1, so the mode change and the dialog below act
    // on the line with x = 2, and the caption shows (2,20).
    form.listMenuCommand(ListMenuItem::ChangeMode);
    EXPECT_EQ(parseLine(form.list().line(1)).clickType, "单击.左键");
    form.listMenuCommand(ListMenuItem::ChangeInterview);
    EXPECT_TRUE(form.form8().isOpen());
    EXPECT_EQ(form.form8().positionCaption(), "点击(2,20)，使用热键");
    form.listMenuCommand(ListMenuItem::SelectAll);
    form.listMenuCommand(ListMenuItem::Delete);
    EXPECT_TRUE(form.list().empty());
    EXPECT_EQ(form.countText(), "0 个鼠标位置");
}

TEST_F(ListEditing, PositionDialogConfirmRedrawsTheList) {
    startWithCount(2);
    form.listSelectionChanged({1}, 1);
    form.openPositionDialog();
    form.form8().setCtrl(true);
    // Taken after setCtrl, so that only redraws caused by confirm() count.
    const int before = view.listChanges;
    form.form8().confirm();
    EXPECT_GT(view.listChanges, before);
    EXPECT_EQ(parseLine(form.list().line(1)).hotkey, "Ctrl+F2");
}
