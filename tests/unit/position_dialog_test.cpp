#include <gtest/gtest.h>

#include "keyclick/form8.h"
#include "model/position_line.h"

using namespace tapvane;

namespace {

struct PositionDialog : ::testing::Test {
    PositionList list;
    int saves = 0;
    Form8 dialog{list, [this] { ++saves; }};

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
    EXPECT_EQ(dialog.label1(), "点击(10,20)，使用热键");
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
    EXPECT_EQ(dialog.label1(), "点击(1,1)，使用热键");
    dialog.setComboIndex(5);  // F5
    list.swapLines(0, 1);
    dialog.confirm();
    EXPECT_EQ(list.line(0), "   2    2      默认  F2 ");
    EXPECT_EQ(list.line(1), "   1    1      默认  F5 ");

    list.setCurrent(1);
    dialog.open();
    list.removeAt(1);
    dialog.confirm();
    EXPECT_EQ(list.lines(), (std::vector<std::string>{"   2    2      默认  F2 "}));
    EXPECT_EQ(saves, 1);
}

TEST_F(PositionDialog, DoesNotOpenWithoutACurrentLine) {
    list.append("1 2 默认 F1");
    dialog.open();
    EXPECT_FALSE(dialog.isOpen());
}
