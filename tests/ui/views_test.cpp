// One smoke test per window: the Qt views draw what the presenters hold and pass the user's
// gestures back in, on the fake platform.

#include <gtest/gtest.h>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/application.h"
#include "model/key_table.h"
#include "model/position_line.h"
#include "platform/fake/fake_platform.h"
#include "storage/codepage.h"
#include "support/recording_views.h"
#include "support/temp_folder.h"
#include "ui/qt/column_text.h"
#include "ui/qt/fonts.h"
#include "ui/qt/front_end.h"
#include "ui/qt/qt_prompts.h"
#include "ui/qt/qt_text.h"

using namespace tapvane;
using namespace tapvane::qtui;

namespace {

// Builds the whole program on a temporary folder, the fake platform and scripted prompts. Nothing
// exists until a test calls start(), so files, fake settings and keepRealQuit must be set before
// it. Members are destroyed in reverse order: the front end goes before the application it was
// built on, and both go before the prompts, the platform and the folder.
class Ui : public ::testing::Test {
  protected:
    test::TempFolder tmp;
    platform::FakePlatform fake;
    tapvane::testing::ScriptedPrompts prompts;
    std::unique_ptr<Application> app;
    std::unique_ptr<FrontEnd> ui;
    bool quitCalled = false;
    // Leaves the main window's own quit, which ends the Qt event loop.
    bool keepRealQuit = false;
    bool trayHost = true;

    // Writes the list file only when lines are given, so start() without any begins with no file
    // of its own making. The tray check and the quit hook are replaced after the front end is
    // built but before it starts, so they already hold while it starts.
    void start(const std::vector<std::string>& lines = {}) {
        std::string text;
        for (const std::string& l : lines) {
            text += l + "\r\n";
        }
        if (!lines.empty()) {
            tmp.write("Tapvane.txt", storage::encodeAnsi(text));
        }
        app = std::make_unique<Application>(storage::ProgramFolder(tmp.root()), fake.platform(),
                                            prompts, "/opt/tapvane/Tapvane");
        ui = std::make_unique<FrontEnd>(*app, fake, fake);
        // The offscreen platform has no tray; the tests give the window one unless they say.
        ui->mainWindow().trayCheck = [this] { return trayHost; };
        if (!keepRealQuit) {
            ui->mainWindow().onQuit = [this] { quitCalled = true; };
        }
        ui->start();
    }
    void startWithThreeLines() {
        start({fullLayout("10", "20", "默认", "F1", ""), fullLayout("30", "40", "默认", "F2", ""),
               fullLayout("50", "60", "默认", "F3", "")});
    }

    template <typename T>
    T* find(QWidget& window, const char* name) {
        // A missing widget is recorded as a failure under its name, and null is returned to the
        // caller.
        T* widget = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QWidget& main() { return ui->mainWindow(); }
    QListView* list() { return find<QListView>(main(), "list1"); }
    QModelIndex row(int i) { return list()->model()->index(i, 0); }
    int rows() { return list()->model()->rowCount(); }
    QString labelText(QWidget& window, const char* name) {
        return find<QLabel>(window, name)->text();
    }
    // Sends a real press and release to the middle of the widget, so plain labels can be clicked
    // as well as buttons.
    void click(QWidget& window, const char* name) {
        QTest::mouseClick(find<QWidget>(window, name), Qt::LeftButton);
    }
    // The texts as the list's model hands them to the view; compared with presenterLines(), they
    // show whether the view has followed the presenter.
    std::vector<QString> viewLines() {
        std::vector<QString> out;
        for (int i = 0; i < rows(); ++i) {
            out.push_back(row(i).data().toString());
        }
        return out;
    }
    std::vector<QString> presenterLines() {
        std::vector<QString> out;
        for (const std::string& l : app->form1.list().lines()) {
            out.push_back(qs(l));
        }
        return out;
    }
};

// Typing that QTest::keyClicks cannot do: text without keys of its own, such as Chinese.
void typeText(QWidget* widget, const QString& text) {
    // One key press carries the whole string. The input widgets insert the event's text, so the
    // unknown key code does not matter.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
}

// Separators come out as empty strings, so a comparison checks their places as well as the
// commands.
std::vector<QString> menuCaptions(const QMenu& menu) {
    std::vector<QString> out;
    for (const QAction* a : menu.actions()) {
        out.push_back(a->isSeparator() ? QString() : a->text());
    }
    return out;
}

// Finds the entry by its exact caption. Without a match the failure names the caption and null is
// returned.
QAction* action(QMenu& menu, const char* caption) {
    for (QAction* a : menu.actions()) {
        if (a->text() == QString::fromUtf8(caption)) {
            return a;
        }
    }
    ADD_FAILURE() << "no menu entry " << caption;
    return nullptr;
}

}  // namespace

TEST_F(Ui, MainWindowDrawsThePresenter) {
    startWithThreeLines();
    EXPECT_TRUE(main().isVisible());
    EXPECT_EQ(main().windowTitle(), qs(app->form1.title()));
    EXPECT_EQ(viewLines(), presenterLines());
    // The number follows the three lines given to start().
    EXPECT_EQ(labelText(main(), "label4"), QStringLiteral("3 个鼠标位置"));
    EXPECT_EQ(labelText(main(), "labelTp"), QStringLiteral("关"));
    EXPECT_EQ(labelText(main(), "labelCm"), QStringLiteral("单击"));
    EXPECT_EQ(labelText(main(), "labelLrclick"), QStringLiteral("左键"));
    EXPECT_EQ(labelText(main(), "label28"), QStringLiteral("显示:Shift+PageUp"));
    // With no settings file written, these are the defaults: check4 is the click hint sound, on,
    // and check2 keeps the window on top, off.
    EXPECT_TRUE(find<QCheckBox>(main(), "check4")->isChecked());
    EXPECT_FALSE(find<QCheckBox>(main(), "check2")->isChecked());
    EXPECT_EQ(list()->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    EXPECT_EQ(main().minimumSize(), main().maximumSize());
    // Opacity is held on a scale of 0 to 255 while Qt takes a fraction: 220 / 255 is about 0.86.
    EXPECT_DOUBLE_EQ(main().windowOpacity(), 220 / 255.0);
    EXPECT_TRUE(isFixedPitchWithChinese(list()->font())) << list()->font().family().toStdString();
}

// The first column of the row, from x on, with a dark pixel; -1 when there is none.
int firstInkFrom(const QImage& image, const QRect& row, int x) {
    for (; x < row.right(); ++x) {
        // Leaves out the row's top and bottom pixel lines, so a border drawn there is not taken
        // for a letter.
        for (int y = row.top() + 1; y < row.bottom(); ++y) {
            if (qGray(image.pixel(x, y)) < 128) {
                return x;
            }
        }
    }
    return -1;
}

TEST_F(Ui, ListLinesWithChineseLineUpWithLatinOnes) {
    // Two Chinese characters take the columns of four Latin ones, whatever the font's Chinese
    // measures against its Latin.
    start({fullLayout("10", "20", "默认", "F1", "中文x"),
           fullLayout("10", "20", "默认", "F1", "abcdx")});
    // The highlight of a selected row would change the colours that the search for dark pixels
    // relies on.
    list()->clearSelection();
    QApplication::processEvents();
    const QImage image = list()->viewport()->grab().toImage();
    const ColumnText columns(list()->font());
    // Item text starts this far inside its rectangle: Qt's common style pads by the focus frame
    // margin plus one pixel.
    const int margin =
        list()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list()) + 1;
    int ink[2];
    for (int row = 0; row < 2; ++row) {
        const QString line = this->row(row).data().toString();
        const QRect rect = list()->visualRect(this->row(row));
        // Starts the search where the x should begin, past the characters before it. Both lines
        // have the same text up to the last part, and there 中文 and abcd each fill four columns, so
        // the two positions should agree.
        const int x = rect.left() + margin +
                      static_cast<int>(columns.xOf(line, line.lastIndexOf(QLatin1Char('x'))));
        ink[row] = firstInkFrom(image, rect, x);
        ASSERT_GE(ink[row], 0) << "no x drawn in row " << row;
    }
    // One pixel of difference is allowed, for rounding and for how the glyph's edge is smoothed.
    EXPECT_LE(std::abs(ink[0] - ink[1]), 1) << ink[0] << " against " << ink[1];
}

TEST_F(Ui, LabelsAndCheckBoxesChangeThePresenter) {
    start();
    struct Case {
        const char* label;
        QString before, after;
    };
    const Case cases[] = {
        {"labelTp", QStringLiteral("关"), QStringLiteral("开")},
        {"labelCm", QStringLiteral("单击"), QStringLiteral("双击")},
        {"labelLrclick", QStringLiteral("左键"), QStringLiteral("右键")},
    };
    // Each label is a switch: one click has to change its text, and the checks after the loop show
    // that the presenter changed with it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(labelText(main(), c.label), c.before);
        click(main(), c.label);
        EXPECT_EQ(labelText(main(), c.label), c.after);
    }
    EXPECT_EQ(app->form1.testModeText(), "开");
    EXPECT_TRUE(app->form1.options().doubleClick);
    EXPECT_TRUE(app->form1.options().rightButton);

    find<QCheckBox>(main(), "check1")->click();
    find<QCheckBox>(main(), "check4")->click();
    find<QCheckBox>(main(), "check2")->click();
    EXPECT_TRUE(app->form1.options().returnAfterClick);
    EXPECT_FALSE(app->form1.options().clickHintSound);
    EXPECT_TRUE(app->form1.options().windowOnTop);
    EXPECT_TRUE(ui->mainWindow().keptAbove());
    // A second click turns the option off again, and the window must lose its place above the
    // others as well as gain it.
    find<QCheckBox>(main(), "check2")->click();
    EXPECT_FALSE(ui->mainWindow().keptAbove());
}

TEST_F(Ui, ListGesturesReachThePresenterWithoutEchoes) {
    startWithThreeLines();
    list()->setCurrentIndex(row(0));  // what a click on the first line does
    EXPECT_EQ(app->form1.list().current(), 0);
    EXPECT_TRUE(app->form1.list().isSelected(0));

    // The move changes selection and current line together; the view drawing the one must not
    // report a half-drawn state back to the presenter.
    click(main(), "cpmoveDown");
    EXPECT_EQ(parseLine(app->form1.list().line(1)).hotkey, "F1");
    EXPECT_EQ(app->form1.list().current(), 1);
    EXPECT_EQ(list()->currentIndex().row(), 1);
    EXPECT_EQ(list()->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(list()->selectionModel()->isSelected(row(1)));
    EXPECT_EQ(viewLines(), presenterLines());

    // The line started with 默认 as its click type; the double click writes an explicit one, 单击.左键,
    // in its place.
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(row(1)).center());
    EXPECT_EQ(parseLine(app->form1.list().line(1)).clickType, "单击.左键");
    EXPECT_EQ(viewLines(), presenterLines());

    // Ctrl+A has to select the three lines in the presenter too, because Delete then empties the
    // presenter's list and the view and the count follow.
    QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(app->form1.list().selection().size(), 3u);
    EXPECT_EQ(list()->selectionModel()->selectedRows().size(), 3);
    QTest::keyClick(list(), Qt::Key_Delete);
    EXPECT_TRUE(app->form1.list().empty());
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(labelText(main(), "label4"), QStringLiteral("0 个鼠标位置"));
}

TEST_F(Ui, MenusCarryTheCommandsInOrder) {
    start();
    std::vector<QString> scheme;
    // The expected captions come from the same table as the commands, so a new entry needs no
    // change here. Where the menu has a separator, the table's caption must be empty for the two
    // to match.
    for (const SchemeMenuEntry& e : kSchemeMenu) {
        scheme.push_back(qs(e.caption));
    }
    EXPECT_EQ(menuCaptions(ui->mainWindow().schemeMenu()), scheme);
    std::vector<QString> listEntries;
    for (const ListMenuEntry& e : kListMenu) {
        listEntries.push_back(qs(e.caption));
    }
    EXPECT_EQ(menuCaptions(ui->mainWindow().listMenu()), listEntries);
    EXPECT_EQ(menuCaptions(ui->mainWindow().trayMenu()),
              (std::vector<QString>{QStringLiteral("显示"), QString(), QStringLiteral("退出")}));

    click(main(), "label31");
    EXPECT_TRUE(ui->mainWindow().schemeMenu().isVisible());
    // No user is there to choose from the popup, so it is hidden by hand and the entry is
    // triggered directly.
    ui->mainWindow().schemeMenu().hide();
    action(ui->mainWindow().schemeMenu(), "打开点击设置方案")->trigger();
    EXPECT_TRUE(app->form5.isOpen());
    EXPECT_TRUE(ui->openDialog().isVisible());
}

TEST_F(Ui, PositionDialogRewritesTheLine) {
    startWithThreeLines();
    // The menu command works on the current line, here the one at 30,40 with F2.
    list()->setCurrentIndex(row(1));
    action(ui->mainWindow().listMenu(), "设置热键/输入文字")->trigger();
    PositionDialog& dialog = ui->positionDialog();
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("点击热键设定"));
    EXPECT_TRUE(dialog.keptAbove());
    EXPECT_EQ(labelText(dialog, "label1"), QStringLiteral("点击(30,40)，使用热键"));
    auto* combo = find<QComboBox>(dialog, "combo");
    EXPECT_EQ(combo->count(), 51);
    EXPECT_EQ(combo->currentText(), QStringLiteral("F2"));

    find<QCheckBox>(dialog, "ctrl")->click();
    // Down moves the combo box one key on, from F2 to F3; with the Ctrl box ticked above, the
    // hotkey becomes Ctrl+F3.
    QTest::keyClick(combo, Qt::Key_Down);
    auto* text = find<QPlainTextEdit>(dialog, "text");
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("ab"));
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, QStringLiteral("c"));
    // The edit box separates lines with a bare line feed, while the presenter holds CR LF.
    EXPECT_EQ(app->form1.form8().text(), "ab\r\nc");

    find<QPushButton>(dialog, "command1")->click();
    EXPECT_FALSE(dialog.isVisible());
    // The line break is stored as `{Enter`}, so a text of several lines still takes a single line
    // of the list.
    EXPECT_EQ(app->form1.list().line(1), fullLayout("30", "40", "默认", "Ctrl+F3", "ab`{Enter`}c"));
    EXPECT_EQ(viewLines(), presenterLines());

    // Esc, wherever the focus is in the dialog, neither closes it nor drops what was entered.
    app->form1.openPositionDialog();
    ASSERT_TRUE(dialog.isVisible());
    find<QCheckBox>(dialog, "shift")->click();
    // The reopened dialog shows the stored text again, and the d lands at its end: ab, a line
    // break, then cd.
    QTest::keyClicks(text, QStringLiteral("d"));
    // Esc goes to the text box, the combo box, a check box and the dialog itself, since each of
    // them could treat the key in its own way.
    for (QWidget* target : {static_cast<QWidget*>(text), static_cast<QWidget*>(combo),
                            static_cast<QWidget*>(find<QCheckBox>(dialog, "shift")),
                            static_cast<QWidget*>(&dialog)}) {
        SCOPED_TRACE(target->objectName().toStdString());
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(app->form1.form8().isOpen());
    }
    EXPECT_TRUE(find<QCheckBox>(dialog, "shift")->isChecked());
    EXPECT_EQ(text->toPlainText(), QStringLiteral("ab\ncd"));
    find<QPushButton>(dialog, "command1")->click();
    EXPECT_EQ(app->form1.list().line(1),
              fullLayout("30", "40", "默认", "Ctrl+Shift+F3", "ab`{Enter`}cd"));

    // Closed by its frame, the dialog changes nothing.
    app->form1.openPositionDialog();
    ASSERT_TRUE(dialog.isVisible());
    find<QCheckBox>(dialog, "shift")->click();
    // The Shift box was just cleared, but without the OK button that change is dropped and the
    // line keeps Ctrl+Shift+F3.
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(app->form1.form8().isOpen());
    EXPECT_EQ(parseLine(app->form1.list().line(1)).hotkey, "Ctrl+Shift+F3");
}

// A text the click cannot type as written ("50%": a modifier with no key after it) is warned of
// when "确定" is pressed; No goes back to the text, Yes keeps it. Its hotkey then types nothing,
// and the label under the list shows that nothing was sent.
TEST_F(Ui, PositionDialogWarnsOfAnUntypableTextAndTheLabelShowsWhatWasSent) {
    startWithThreeLines();
    list()->setCurrentIndex(row(1));
    action(ui->mainWindow().listMenu(), "设置热键/输入文字")->trigger();
    PositionDialog& dialog = ui->positionDialog();
    ASSERT_TRUE(dialog.isVisible());
    auto* text = find<QPlainTextEdit>(dialog, "text");
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("50%"));

    // No to the warning: the dialog stays open with the text in it, and the line still has its
    // empty text.
    prompts.answers = {false};
    find<QPushButton>(dialog, "command1")->click();
    ASSERT_EQ(prompts.shown.size(), 1u);
    // rfind with position 0 only tests the beginning, so whatever the message says after this
    // sentence is left open.
    EXPECT_EQ(prompts.shown[0].rfind("ask: 这段文字无法按原样输入：“%”后面没有要按的键。", 0), 0u)
        << prompts.shown[0];
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(text->toPlainText(), QStringLiteral("50%"));
    EXPECT_EQ(app->form1.list().line(1), fullLayout("30", "40", "默认", "F2", ""));

    // Yes to the same warning stores 50% as written and closes the dialog.
    prompts.answers = {true};
    find<QPushButton>(dialog, "command1")->click();
    EXPECT_EQ(prompts.shown.size(), 2u);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(app->form1.list().line(1), fullLayout("30", "40", "默认", "F2", "50%"));

    EXPECT_EQ(labelText(main(), "label28"), QStringLiteral("显示:Shift+PageUp"));
    // Empties the log, so the checks below see only what this hotkey causes.
    fake.clearLog();
    fake.hold(113);  // F2: the key wakes the poll, which clicks at once
    fake.release(113);
    ui->poll().tick();
    // The pointer still goes to the line's position; only the typing is left out, and the label
    // goes from its start text to empty.
    EXPECT_EQ(fake.logged("move "), std::vector<std::string>{"30,40"});
    EXPECT_EQ(fake.logged("send"), std::vector<std::string>{});
    EXPECT_EQ(labelText(main(), "label28"), QString());
}

TEST_F(Ui, SchemeDialogsOpenSaveAndCancel) {
    // A scheme is listed for each file whose name ends in _tapvane.ini; what comes before that is
    // the scheme's name.
    tmp.write("工作_tapvane.ini", "[Main]\r\n");
    tmp.write("游戏_tapvane.ini", "[Main]\r\n");
    start();
    app->form3.menuCommand(SchemeMenuItem::Open);
    OpenDialog& open = ui->openDialog();
    ASSERT_TRUE(open.isVisible());
    EXPECT_EQ(open.windowTitle(), QStringLiteral("打开"));
    auto* entries = find<QListWidget>(open, "list1");
    ASSERT_EQ(entries->count(), 2);
    // The first entry is selected on opening. Choosing row 1 has to reach the presenter, which
    // opens or deletes by its own index.
    EXPECT_EQ(entries->currentRow(), 0);
    entries->setCurrentRow(1);
    EXPECT_EQ(app->form5.selectedIndex(), 1);
    find<QCheckBox>(open, "check1")->click();
    EXPECT_TRUE(app->form5.openAtNextStart());
    EXPECT_TRUE(find<QPushButton>(open, "command3")->isEnabled());
    // The main window is hidden while the dialog is open and comes back when it is cancelled.
    EXPECT_FALSE(main().isVisible());
    find<QPushButton>(open, "command2")->click();
    EXPECT_FALSE(open.isVisible());
    EXPECT_TRUE(main().isVisible());

    click(main(), "label31");  // the file label saves the working files, then the menu pops up
    ui->mainWindow().schemeMenu().hide();
    action(ui->mainWindow().schemeMenu(), "当前点击设置另存方案为...")->trigger();
    SaveDialog& save = ui->saveDialog();
    ASSERT_TRUE(save.isVisible());
    EXPECT_EQ(save.windowTitle(), QStringLiteral("保存方案"));
    // Chinese text has no keys of its own, so it cannot go through keyClicks here.
    typeText(find<QLineEdit>(save, "text1"), QStringLiteral("新方案"));
    EXPECT_EQ(app->form6.text(), "新方案");
    find<QPushButton>(save, "command1")->click();
    EXPECT_FALSE(save.isVisible());
    EXPECT_TRUE(tmp.exists("新方案_tapvane.ini"));
    // back() looks at the latest box only, whatever was shown before it.
    EXPECT_EQ(prompts.shown.back(), "info: 点击方案“新方案”已经保存。");
    EXPECT_EQ(app->form1.currentSchemeName(), "新方案");
    EXPECT_TRUE(main().isVisible());
}

// Through the dialogs' own controls: a listed scheme whose name cannot be used is refused
// on opening with the reason and deleted for good; a name the save dialog cannot take is
// refused before anything is written.
TEST_F(Ui, SchemeDialogsRefuseUnusableNamesAndDeleteWhatIsListed) {
    // The scheme's name is "a " with a space at its end, which a file can carry but the program
    // refuses. Its list file is there too, to show that deleting takes both.
    tmp.write("a _tapvane.ini", "[Main]\r\n");
    tmp.write("a _tapvane.txt", "");
    tmp.write("ok_tapvane.ini", "[Main]\r\n");
    start();
    app->form3.menuCommand(SchemeMenuItem::Open);
    OpenDialog& open = ui->openDialog();
    auto* entries = find<QListWidget>(open, "list1");
    ASSERT_EQ(entries->count(), 2);
    EXPECT_EQ(entries->item(0)->text(), QStringLiteral("a "));
    find<QPushButton>(open, "command1")->click();
    EXPECT_EQ(prompts.shown.back(),
              "warn: 点击方案“a ”无法打开：方案名称不能以空格开头或结尾。"
              "可以删除它，或在程序文件夹中给它的文件改名。");
    // The refusal leaves the dialog open with the entry still selected, so the delete button below
    // acts on the same scheme.
    EXPECT_TRUE(open.isVisible());
    prompts.answers = {true};
    find<QPushButton>(open, "command3")->click();
    EXPECT_EQ(prompts.shown.back(), "ask: 确定删除点击方案 - “a ”吗？");
    EXPECT_FALSE(tmp.exists("a _tapvane.ini"));
    EXPECT_FALSE(tmp.exists("a _tapvane.txt"));
    ASSERT_EQ(entries->count(), 1);
    EXPECT_EQ(entries->item(0)->text(), QStringLiteral("ok"));
    find<QPushButton>(open, "command2")->click();

    app->form3.menuCommand(SchemeMenuItem::SaveAs);
    SaveDialog& save = ui->saveDialog();
    ASSERT_TRUE(save.isVisible());
    QTest::keyClicks(find<QLineEdit>(save, "text1"), QStringLiteral(" lead"));
    EXPECT_EQ(app->form6.text(), " lead");
    find<QPushButton>(save, "command1")->click();
    EXPECT_EQ(prompts.shown.back(),
              "info: 方案名称“ lead”不可用：方案名称不能以空格开头或结尾。请换一个名称。");
    EXPECT_TRUE(save.isVisible());
    // The name with a leading space left no file behind, and the current scheme name stays empty.
    EXPECT_FALSE(tmp.exists(" lead_tapvane.ini"));
    EXPECT_EQ(app->form1.currentSchemeName(), "");
}

TEST_F(Ui, HelpWindowSwitchesChecksCopiesAndCloses) {
    start();
    click(main(), "label23");
    HelpWindow& help = ui->helpWindow();
    ASSERT_TRUE(help.isVisible());
    EXPECT_EQ(help.windowTitle(), QStringLiteral("帮助"));
    auto* text = find<QPlainTextEdit>(help, "text1");
    // The presenter's text has CR LF line ends; it is converted before the comparison because the
    // edit box uses line feeds alone.
    EXPECT_EQ(text->toPlainText(), fromCrLf(app->form4.shownText()));

    find<QPushButton>(help, "command1")->click();
    EXPECT_EQ(help.windowTitle(), QStringLiteral("热键"));
    EXPECT_EQ(find<QPushButton>(help, "command1")->text(), QStringLiteral("显示帮助内容"));

    auto* check = find<QPushButton>(help, "command5");
    check->click();
    // The button stays disabled while the request is open, so a second one cannot be started. The
    // fake platform holds the reply until answerNext(), which makes this state visible.
    EXPECT_FALSE(check->isEnabled());
    ASSERT_TRUE(fake.answerNext({true, 200, "<p>1.1115.730</p>", ""}));
    EXPECT_TRUE(check->isEnabled());
    EXPECT_FALSE(prompts.shown.empty());

    text->setPlainText(QStringLiteral("第一行\n第二行"));
    text->selectAll();
    find<QPushButton>(help, "command2")->click();
    // What is copied is the selection in the edit box, with its line feed turned into CR LF on the
    // way to the clipboard.
    EXPECT_EQ(fake.clipboard, "第一行\r\n第二行");

    // Called label1, yet it is a push button, and it closes the window.
    find<QPushButton>(help, "label1")->click();
    EXPECT_FALSE(help.isVisible());
    EXPECT_FALSE(app->form4.isOpen());
}

TEST_F(Ui, HintWindowShowsAtStartAndClosesByItsButton) {
    start();
    HintWindow& hint = ui->hintWindow();
    ASSERT_TRUE(hint.isVisible());
    EXPECT_TRUE(hint.keptAbove());
    EXPECT_EQ(labelText(hint, "label1"), qs(app->form9.versionCaption()));
    // The window closes by itself after one run of this timer. Closing it by the button has to
    // stop the timer too, as checked below, or it would still fire for a window already gone.
    EXPECT_TRUE(hint.autoClose().isActive());
    EXPECT_TRUE(hint.autoClose().isSingleShot());
    EXPECT_EQ(hint.autoClose().interval(), Form9::kAutoCloseMs);
    find<QPushButton>(hint, "command1")->click();
    EXPECT_FALSE(hint.isVisible());
    EXPECT_FALSE(hint.autoClose().isActive());
    EXPECT_FALSE(app->form9.isOpen());
}

TEST_F(Ui, TrayIconHidesAndBringsBackTheMainWindow) {
    start();
    // This label hides the main window and puts the tray icon in its place; the icon is there only
    // while the window is hidden.
    click(main(), "label14");
    EXPECT_FALSE(main().isVisible());
    EXPECT_TRUE(ui->mainWindow().trayIcon().isVisible());
    EXPECT_EQ(ui->mainWindow().trayIcon().toolTip(), QStringLiteral("Tapvanis"));
    // Offscreen there is no icon to double-click, so the signal that Qt would send is emitted
    // directly.
    emit ui->mainWindow().trayIcon().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(main().isVisible());
    EXPECT_FALSE(ui->mainWindow().trayIcon().isVisible());

    click(main(), "label14");
    action(ui->mainWindow().trayMenu(), "显示")->trigger();
    EXPECT_TRUE(main().isVisible());
    EXPECT_FALSE(app->form1.trayIconShown());

    // Without a tray the label minimises the window, says why, and showing restores it.
    trayHost = false;
    click(main(), "label14");
    EXPECT_TRUE(main().isVisible());
    EXPECT_TRUE(main().isMinimized());
    EXPECT_FALSE(ui->mainWindow().trayIcon().isVisible());
    // Compares the whole list of boxes: this message is the only one, so neither of the earlier
    // trips to the tray showed any.
    EXPECT_EQ(prompts.shown, std::vector<std::string>{std::string("info: ") + captions::kNoTray});
    app->form1.showWindow();
    EXPECT_TRUE(main().isVisible());
    EXPECT_FALSE(main().isMinimized());
}

TEST_F(Ui, ClosingByTheFrameLeavesTheDecisionToThePresenter) {
    start();
    prompts.answers = {false};  // "确定要退出" -> No
    // The frame's close button asks the presenter first. After No the window must still be
    // visible, which it would not be if Qt's default close had gone through.
    main().close();
    EXPECT_TRUE(main().isVisible());
    EXPECT_FALSE(quitCalled);

    // The answers are used in order, so they depend on the exit question coming before the one
    // about saving.
    prompts.answers = {true, false};  // exit -> Yes, save as a scheme -> No
    main().close();
    EXPECT_TRUE(quitCalled);
}

// The real quit, through the exit label: the event loop ends once the shutdown is done, also
// when the label is clicked inside a nested loop (a menu's or a box's).
TEST_F(Ui, QuittingEndsTheEventLoopOnceTheShutdownIsDone) {
    // Each pass builds a new program in the same folder, so the second starts with whatever the
    // first one saved.
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "from a nested loop" : "from the main loop");
        // Has to be set before start(), which would otherwise replace the quit under test with one
        // that only sets a flag.
        keepRealQuit = true;
        start();
        prompts.answers = {true, false};  // exit -> Yes, save as a scheme -> No
        // Queued now, it runs once exec() below is processing events.
        QTimer::singleShot(0, [this, nested] {
            if (!nested) {
                click(main(), "label22");
                return;
            }
            QEventLoop inner;
            QTimer::singleShot(0, [this] { click(main(), "label22"); });
            // The click arrives while this inner loop runs inside the outer one. Both have to end:
            // if only the inner one did, exec() below would go on until the guard fires.
            inner.exec();
        });
        // Ends the loop if the quit did not, so a failure does not hang the tests.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(60000);
        // A proper quit returns 0, while the guard ends the loop with 99 after a minute, so the
        // two cannot be confused.
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_TRUE(app->form1.closing());
        // The front end was built on *app, so it has to go before the application.
        ui.reset();
        app.reset();
    }
}

TEST_F(Ui, PollSleepsUntilAKeyGoesDown) {
    start();
    HotkeyPoll& poll = ui->poll();
    EXPECT_FALSE(poll.running());  // the first look at start-up found no key down

    fake.setCursor({77, 88});
    app->form1.Timer1();
    fake.hold(vk::kF12);  // the key wakes the poll, which reads it at once
    // F12 added a line at the pointer's place, x = 77, to a list that was empty, and opened the
    // position dialog for it.
    ASSERT_EQ(app->form1.list().size(), 1u);
    EXPECT_EQ(parseLine(app->form1.list().line(0)).x, "77");
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(ui->positionDialog().isVisible());
    EXPECT_TRUE(poll.running());  // still down
    fake.release(vk::kF12);
    // With the key up again, this tick finds nothing pressed and the poll goes back to sleep.
    poll.tick();
    EXPECT_FALSE(poll.running());
}

TEST_F(Ui, CursorSamplerRunsWhileThePointerMoves) {
    fake.setCursor({5, 6});
    start();
    CursorSampler& sampler = ui->cursorSampler();
    EXPECT_EQ(app->form1.positionText(), "5 6");  // sampled at start
    EXPECT_FALSE(sampler.running());

    fake.setCursor({7, 8});
    EXPECT_TRUE(sampler.running());
    EXPECT_EQ(app->form1.positionText(), "5 6");  // the next tick reads it
    // The first tick reads 7 8 and keeps the sampler running because the position changed; the
    // second finds the same place and stops it.
    sampler.tick();
    EXPECT_EQ(app->form1.positionText(), "7 8");
    EXPECT_TRUE(sampler.running());  // the pointer may still be on its way
    sampler.tick();
    EXPECT_FALSE(sampler.running());

    // A pointer moved without a motion report is read before a key is acted on.
    fake.reportsMotion = false;
    fake.setCursor({9, 10});
    fake.hold(vk::kF12);
    fake.release(vk::kF12);
    ASSERT_EQ(app->form1.list().size(), 1u);
    EXPECT_EQ(parseLine(app->form1.list().line(0)).x, "9");
}

TEST_F(Ui, CursorSamplerRunsAllTheTimeWithoutMotionReports) {
    // Set before start(), so the program knows from the beginning that no report will wake the
    // sampler. It then keeps running even after a tick that finds the pointer where it was.
    fake.reportsMotion = false;
    start();
    EXPECT_TRUE(ui->cursorSampler().running());
    ui->cursorSampler().tick();
    EXPECT_TRUE(ui->cursorSampler().running());
}

TEST(QtPromptsTest, ShowTheFourLooks) {
    // Holds copies, because the box may be gone by the time the prompt call returns and the checks
    // are made.
    struct Seen {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QString title, text;
        Qt::WindowModality modality = Qt::NonModal;
        std::vector<QString> captions;
    };
    // Looks at the box once it runs, then answers with `button`.
    auto answerWith = [](Seen& seen, QMessageBox::StandardButton button) {
        // The prompt call blocks until the box is answered, so this has to be queued before it;
        // the box's own event loop then runs it. seen is captured by reference and must outlive
        // the box.
        QTimer::singleShot(0, [&seen, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = {box->icon(), box->standardButtons(), box->windowTitle(),
                    box->text(), box->windowModality(),  {}};
            // Asks for the buttons in this fixed order, so the captions do not depend on how the
            // style lays them out.
            for (QMessageBox::StandardButton b :
                 {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok}) {
                if (box->button(b)) {
                    seen.captions.push_back(box->button(b)->text());
                }
            }
            box->button(button)->click();
        });
    };
    QtPrompts prompts;
    Seen seen;
    answerWith(seen, QMessageBox::No);
    // The click on No is what makes question() return false; the same box answered with Yes gives
    // true below.
    EXPECT_FALSE(prompts.question("Tapvanix", "退出吗？\r\n真的？"));
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(seen.title, QStringLiteral("Tapvanix"));
    // The caller's CR LF is shown as a single line feed.
    EXPECT_EQ(seen.text, QStringLiteral("退出吗？\n真的？"));
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
    // As on a Chinese desktop, whatever language Qt itself runs in.
    EXPECT_EQ(seen.captions,
              (std::vector<QString>{QStringLiteral("是(&Y)"), QStringLiteral("否(&N)")}));

    answerWith(seen, QMessageBox::Yes);
    EXPECT_TRUE(prompts.question("t", "q"));

    struct Case {
        // A pointer to member lets the three boxes without a question go through the same checks;
        // they differ only in their icon.
        void (QtPrompts::*show)(const std::string&, const std::string&);
        QMessageBox::Icon icon;
    };
    const Case cases[] = {{&QtPrompts::information, QMessageBox::Information},
                          {&QtPrompts::warning, QMessageBox::Warning},
                          {&QtPrompts::plain, QMessageBox::NoIcon}};
    for (const Case& c : cases) {
        answerWith(seen, QMessageBox::Ok);
        (prompts.*c.show)("t", "x");
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, QMessageBox::Ok);
        EXPECT_EQ(seen.captions, std::vector<QString>{QStringLiteral("确定")});
    }
}
