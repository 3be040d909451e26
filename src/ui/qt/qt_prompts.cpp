#include "ui/qt/qt_prompts.h"

#include <QMessageBox>

#include "ui/qt/qt_text.h"

namespace tapvane::qtui {

namespace {

int run(QMessageBox::Icon icon, const std::string& title, const std::string& text,
        QMessageBox::StandardButtons buttons) {
    QMessageBox box;
    box.setIcon(icon);
    box.setWindowTitle(qs(title));
    box.setText(fromCrLf(text));
    box.setStandardButtons(buttons);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec();
}

}  // namespace

void QtPrompts::information(const std::string& title, const std::string& text) {
    run(QMessageBox::Information, title, text, QMessageBox::Ok);
}

void QtPrompts::warning(const std::string& title, const std::string& text) {
    run(QMessageBox::Warning, title, text, QMessageBox::Ok);
}

void QtPrompts::plain(const std::string& title, const std::string& text) {
    run(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
}

bool QtPrompts::question(const std::string& title, const std::string& text) {
    return run(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

}  // namespace tapvane::qtui
