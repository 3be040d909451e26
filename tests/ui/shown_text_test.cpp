// Texts that come from files are shown as they are, and a line of megabytes is shown cut, on
// the Qt windows drawn offscreen.

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAction>
#include <QPlainTextEdit>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/application.h"
#include "app/drawn_lines.h"
#include "model/position_line.h"
#include "platform/fake/fake_platform.h"
#include "storage/codepage.h"
#include "support/recording_views.h"
#include "support/temp_folder.h"
#include "ui/qt/front_end.h"
#include "ui/qt/qt_prompts.h"
#include "ui/qt/qt_text.h"

using namespace tapvane;
using namespace tapvane::qtui;

namespace {

class ShownText : public ::testing::Test {
  protected:
    test::TempFolder tmp;
    platform::FakePlatform fake;
    tapvane::testing::ScriptedPrompts prompts;
    std::unique_ptr<Application> app;
    std::unique_ptr<FrontEnd> ui;

    void start() {
        app = std::make_unique<Application>(storage::ProgramFolder(tmp.root()), fake.platform(),
                                            prompts, "/opt/tapvane/Tapvane");
        ui = std::make_unique<FrontEnd>(*app, fake, fake);
        ui->mainWindow().trayCheck = [] { return true; };
        ui->mainWindow().onQuit = [] {};
        ui->start();
    }
    template <typename T>
    T* find(QWidget& window, const char* name) {
        T* widget = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
};

// How many pixels of `widget` as drawn are of exactly `colour`.
int pixelsOf(QWidget& widget, QColor colour) {
    const QImage image = widget.grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += image.pixelColor(x, y) == colour;
        }
    }
    return n;
}

}  // namespace

// Markup in a message (a scheme's file name, a web page's text) is shown as written.
TEST(QtPromptsShowText, MarkupInAMessageIsShownAsWritten) {
    const QString text = QStringLiteral("点击方案“<b>big</b>”已打开。< >\n<img src=\"x.png\">");
    QString seenText;
    Qt::TextFormat seenFormat = Qt::AutoText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // The label the box draws its text with.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        seenText = label->text();
        seenFormat = label->textFormat();
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        box->button(QMessageBox::Ok)->click();
    });
    QtPrompts prompts;
    prompts.warning("Tapvanix", utf8(text));
    EXPECT_EQ(seenFormat, Qt::PlainText);
    EXPECT_EQ(seenText, text);
}

// The contacts in the settings file's [Links] are shown as text: markup appears as written and
// an <img> loads nothing.
TEST_F(ShownText, HelpWindowShowsContactsFromTheSettingsFileAsText) {
    QImage red(200, 200, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(tmp.path("red.png"))));
    const std::string email = "<img src=\"file://" + tmp.path("red.png") + "\">";
    tmp.write("Tapvane.inf", storage::encodeAnsi("[Links]\r\nServiceEmail=" + email +
                                                 "\r\nServiceQQ=<b>12345</b> < >\r\n"));
    start();
    QTest::mouseClick(find<QWidget>(ui->mainWindow(), "label23"), Qt::LeftButton);
    HelpWindow& help = ui->helpWindow();
    ASSERT_TRUE(help.isVisible());
    auto* emailLabel = find<QLabel>(help, "email");
    auto* qqLabel = find<QLabel>(help, "qq");
    EXPECT_EQ(emailLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(qqLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(emailLabel->text(), qs(app->form4.emailLabel()));
    EXPECT_NE(emailLabel->text().indexOf(qs(email)), -1);
    EXPECT_NE(qqLabel->text().indexOf(QStringLiteral("<b>12345</b> < >")), -1);
    // Drawn, the label holds no red picture.
    EXPECT_EQ(pixelsOf(*emailLabel, Qt::red), 0);
    // Every label of the program's windows shows its text as text.
    for (QWidget* window : {static_cast<QWidget*>(&ui->mainWindow()), static_cast<QWidget*>(&help),
                            static_cast<QWidget*>(&ui->hintWindow())}) {
        for (QLabel* label : window->findChildren<QLabel*>()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
}

// A line of three million characters: the list box shows it cut with the cut mark while the
// list keeps it whole; a click and the arrow keys reach the presenter as with any line, and the
// position dialog edits the whole text.
TEST_F(ShownText, AHugeLineIsShownCutAndKeptWhole) {
    const std::string text(3'000'000, 'x');
    const std::string huge = fullLayout("30", "40", "默认", "F2", text);
    tmp.write("Tapvane.txt",
              storage::encodeAnsi(fullLayout("10", "20", "默认", "F1", "") + "\r\n" + huge +
                                  "\r\n" + fullLayout("50", "60", "默认", "F3", "") + "\r\n"));
    start();
    ASSERT_EQ(app->form1.list().size(), 3u);
    ASSERT_EQ(app->form1.list().line(1), huge);
    auto* list = find<QListView>(ui->mainWindow(), "list1");
    const QModelIndex hugeRow = list->model()->index(1, 0);
    const QString shown = hugeRow.data().toString();
    EXPECT_EQ(shown, qs(shownLine(huge)));
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_LT(shown.size(), 5000);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(hugeRow).center());
    EXPECT_EQ(app->form1.list().current(), 1u);
    EXPECT_TRUE(app->form1.list().isSelected(1));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(app->form1.list().current(), 2u);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(app->form1.list().current(), 1u);
    EXPECT_EQ(app->form1.list().line(1), huge);

    // The position dialog, from the list's menu, edits the whole text.
    for (QAction* a : ui->mainWindow().listMenu().actions()) {
        if (a->text() == QStringLiteral("设置热键/输入文字")) {
            a->trigger();
        }
    }
    PositionDialog& dialog = ui->positionDialog();
    ASSERT_TRUE(dialog.isVisible());
    auto* edit = find<QPlainTextEdit>(dialog, "text");
    EXPECT_EQ(edit->toPlainText().size(), static_cast<qsizetype>(text.size()));
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("yz"));
    EXPECT_EQ(app->form1.form8().text(), text + "yz");
}
