#include "ui/qt/qt_prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include "ui/qt/keep_above.h"
#include "ui/qt/qt_text.h"

namespace tapvane::qtui {

namespace {

// A box tied to a minimised window would be minimised with it, out of sight.
bool canOwn(const QWidget* window) {
    return window && window->isVisible() && !window->isMinimized();
}

QWidget* owner(QWidget* mainWindow) {
    if (QWidget* active = QApplication::activeWindow(); canOwn(active)) {
        return active;
    }
    return canOwn(mainWindow) ? mainWindow : nullptr;
}

int run(QWidget* parent, QMessageBox::Icon icon, const std::string& title, const std::string& text,
        QMessageBox::StandardButtons buttons) {
    QMessageBox box(parent);
    box.setIcon(icon);
    box.setWindowTitle(qs(title));
    // Names of files and schemes and texts of web pages appear in these messages: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(fromCrLf(text));
    box.setStandardButtons(buttons);
    useChineseButtonCaptions(box);
    box.setWindowModality(Qt::ApplicationModal);
    KeepAbove above(&box);
    above.set(KeepAbove::anyShownAbove());
    return box.exec();
}

}  // namespace

void useChineseButtonCaptions(QMessageBox& box) {
    // Qt's own captions follow its translations, which may be missing or in another language;
    // these are fixed, as every other text of the program.
    struct Caption {
        QMessageBox::StandardButton button;
        const char* text;
    };
    static constexpr Caption kCaptions[] = {{QMessageBox::Yes, "是(&Y)"},
                                            {QMessageBox::No, "否(&N)"},
                                            {QMessageBox::Ok, "确定"},
                                            {QMessageBox::Cancel, "取消"}};
    for (const Caption& c : kCaptions) {
        if (QAbstractButton* b = box.button(c.button)) {
            b->setText(qs(c.text));
        }
    }
}

void QtPrompts::information(const std::string& title, const std::string& text) {
    run(owner(main_), QMessageBox::Information, title, text, QMessageBox::Ok);
}

void QtPrompts::warning(const std::string& title, const std::string& text) {
    run(owner(main_), QMessageBox::Warning, title, text, QMessageBox::Ok);
}

void QtPrompts::plain(const std::string& title, const std::string& text) {
    run(owner(main_), QMessageBox::NoIcon, title, text, QMessageBox::Ok);
}

bool QtPrompts::question(const std::string& title, const std::string& text) {
    return run(owner(main_), QMessageBox::Question, title, text,
               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace tapvane::qtui
