#include <gtest/gtest.h>

#include "model/key_table.h"
#include "model/position_line.h"
#include "support/form1_fixture.h"

using namespace tapvane;
using tapvane::testing::Form1Test;

namespace {

struct ClickRun : Form1Test {
    void startWith(const std::vector<std::string>& lines, const std::string& settings) {
        writeList(lines);
        writeSettings(settings);
        start();
    }
};

}  // namespace

TEST_F(ClickRun, CompleteSequenceOfADoubleLeftClickWithReturnAndSound) {
    startWith({fullLayout("35", "412", "双击.左键", "F2", "`{Enter`}")},
              "[Main]\r\nreturnAfterClick=1\r\nClickHintSound=1\r\n");
    fake.setCursor({7, 8});
    ASSERT_TRUE(form.mClick("F2"));
    EXPECT_EQ(fake.transcript(),
              "getpos | move 35,412 | down L | up L | beep 223 10 | sleep 50 | down L | up L | "
              "beep 223 10 | sleep 50 | send {ENTER} | move 7,8");
    EXPECT_EQ(form.sentKeysText(), "~");
    EXPECT_EQ(form.list().current(), 0);
    EXPECT_TRUE(form.list().isSelected(0));
}

// The click type field alone decides the click: words in the typed text change nothing.
TEST_F(ClickRun, ClickKindAndButtonComeFromTheTypeField) {
    struct Case {
        const char* type;
        const char* text;
        const char* settings;
        const char* expected;
    };
    const Case cases[] = {
        {"单击.左键", "", "ClickHintSound=0", "move 1,2 | down L | up L | sleep 50"},
        {"单击.右键", "", "ClickHintSound=1", "move 1,2 | down R | up R | beep 223 10 | sleep 50"},
        {"双击.右键", "", "ClickHintSound=0",
         "move 1,2 | down R | up R | sleep 50 | down R | up R | sleep 50"},
        {"默认", "", "ClickHintSound=0\r\nDoubleClick=1\r\nLRClick=1",
         "move 1,2 | down R | up R | sleep 50 | down R | up R | sleep 50"},
        {"默认", "", "ClickHintSound=0", "move 1,2 | down L | up L | sleep 50"},
        {"单击.左键", "点右键", "ClickHintSound=0",
         "move 1,2 | down L | up L | sleep 50 | send 点 右 键"},
        {"默认", "单击", "ClickHintSound=0", "move 1,2 | down L | up L | sleep 50 | send 单 击"},
        {"双击.左键", "单击右键", "ClickHintSound=0",
         "move 1,2 | down L | up L | sleep 50 | down L | up L | sleep 50 | send 单 击 右 键"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " / " + c.text + " / " + c.settings);
        startWith({fullLayout("1", "2", c.type, "F4", c.text)},
                  std::string("[Main]\r\n") + c.settings + "\r\n");
        ASSERT_TRUE(form.mClick("F4"));
        EXPECT_EQ(fake.transcript(), c.expected);
    }
}

TEST_F(ClickRun, LookupTakesTheFirstLineCarryingTheExactName) {
    startWith(
        {fullLayout("1", "1", "单击.左键", "<热键未定义>", ""),
         fullLayout("2", "2", "单击.左键", "Ctrl+F2", ""),
         fullLayout("3", "3", "单击.左键", "F2", ""), fullLayout("4", "4", "单击.左键", "F2", "")},
        "[Main]\r\nClickHintSound=0\r\n");
    ASSERT_TRUE(form.mClick("F2"));
    EXPECT_EQ(fake.log().front(), "move 3,3");
    EXPECT_EQ(form.list().current(), 2);
    fake.clearLog();
    EXPECT_FALSE(form.mClick("F9"));
    EXPECT_FALSE(form.mClick("<热键未定义>"));
    EXPECT_EQ(fake.transcript(), "");
}

TEST_F(ClickRun, LinesThatCannotBeClickedAreLeftAlone) {
    startWith(
        {"x 5 单击.左键 F1", "1.5 5 单击.左键 F2", "99999999999 1 单击.左键 F3", "1 2 默认 F4 a"},
        "[Main]\r\nreturnAfterClick=1\r\n");
    for (const char* hk : {"F1", "F2", "F3"}) {
        fake.clearLog();
        EXPECT_FALSE(form.mClick(hk)) << hk;
        EXPECT_EQ(fake.transcript(), "getpos") << hk;
    }
}

// The label under the list shows what the click really typed: a text that cannot be typed as
// written types nothing, and the label then shows nothing rather than the text.
TEST_F(ClickRun, TypedTextIsSentAsKeysAndTheLabelShowsWhatWasSent) {
    struct Case {
        const char* stored;
        const char* sent;  // the transcript's last line after the click
        const char* label;
    };
    const Case cases[] = {
        {"a`{Space`}中{TAB}~", "send a U+0020 中 {TAB} {ENTER}", "a 中{TAB}~"},
        {"50{%}", "send 5 0 {%}", "50{%}"},
        {"50%", "sleep 50", ""},
        {"{", "sleep 50", ""},
        {"(", "sleep 50", ""},
        {"a)", "sleep 50", ""},
        {"{NOSUCHKEY}", "sleep 50", ""},
        // Valid syntax that types no key: nothing to send, and the text was typed as written.
        {"{TAB`{Space`}0}", "sleep 50", "{TAB 0}"},
        {"", "sleep 50", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        startWith({fullLayout("1", "2", "单击.左键", "F1", "x"),
                   fullLayout("1", "2", "单击.左键", "F2", c.stored)},
                  "[Main]\r\nClickHintSound=0\r\n");
        form.mClick("F1");  // the label shows something before
        ASSERT_EQ(form.sentKeysText(), "x");
        fake.clearLog();
        ASSERT_TRUE(form.mClick("F2"));
        EXPECT_EQ(fake.log().back(), c.sent);
        EXPECT_EQ(form.sentKeysText(), c.label);
    }
}

// The user's hand is still on the hotkey's modifiers when the run starts: the run lets them go
// before the click and presses back only those still held when it is over.
TEST_F(ClickRun, HeldModifiersAreLetGoForTheRunAndOnlyThoseStillHeldComeBack) {
    startWith({fullLayout("1", "2", "单击.左键", "Ctrl+Shift+F4", "^a")},
              "[Main]\r\nreturnAfterClick=1\r\nClickHintSound=0\r\n");
    fake.setCursor({7, 8});
    fake.logCursorReads = false;
    const std::int64_t t = fake.nowMs();
    fake.holdDuring(vk::kCtrl, t, t + 1000);
    fake.holdDuring(vk::kShift, t, t + 20);  // let go during the 50 ms before the typing
    ASSERT_TRUE(form.mClick("Ctrl+Shift+F4"));
    EXPECT_EQ(fake.transcript(),
              "lift 16 | lift 17 | move 1,2 | down L | up L | sleep 50 | send ^a | move 7,8 | "
              "restore 17");

    // Nothing held: nothing to let go of.
    fake.advance(2000);
    fake.clearLog();
    ASSERT_TRUE(form.mClick("Ctrl+Shift+F4"));
    EXPECT_EQ(fake.transcript(), "move 1,2 | down L | up L | sleep 50 | send ^a | move 7,8");
}
