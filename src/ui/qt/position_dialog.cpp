#include "ui/qt/position_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "keyclick/form8_captions.h"
#include "ui/qt/art.h"
#include "ui/qt/own_windows.h"
#include "ui/qt/qt_text.h"

namespace tapvane::qtui {

namespace {

// The longest text the text box breaks into lines of its width.
constexpr qsizetype kWrappedUpTo = 100'000;

}  // namespace

PositionDialog::PositionDialog(Form8& form8)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      form8_(form8),
      above_(this) {
    setObjectName(QStringLiteral("form8"));
    setWindowTitle(qs(form8_captions::kCaption));
    setWindowIcon(art::icon());
    setModal(false);

    auto* root = new QVBoxLayout(this);

    auto* keyFrame = new QGroupBox(qs(form8_captions::kKeyFrame), this);
    auto* keyRows = new QVBoxLayout(keyFrame);
    positionLabel_ = new QLabel(keyFrame);
    positionLabel_->setObjectName(QStringLiteral("label1"));
    keyRows->addWidget(positionLabel_);
    auto* keyRow = new QHBoxLayout;
    ctrl_ = new QCheckBox(QStringLiteral("Ctrl"), keyFrame);
    ctrl_->setObjectName(QStringLiteral("ctrl"));
    connect(ctrl_, &QCheckBox::clicked, this, [this](bool on) { form8_.setCtrl(on); });
    keyRow->addWidget(ctrl_);
    keyRow->addWidget(new QLabel(QStringLiteral("+"), keyFrame));
    shift_ = new QCheckBox(QStringLiteral("Shift"), keyFrame);
    shift_->setObjectName(QStringLiteral("shift"));
    connect(shift_, &QCheckBox::clicked, this, [this](bool on) { form8_.setShift(on); });
    keyRow->addWidget(shift_);
    keyRow->addWidget(new QLabel(QStringLiteral("+"), keyFrame));
    combo_ = new QComboBox(keyFrame);
    combo_->setObjectName(QStringLiteral("combo"));
    combo_->setEditable(false);
    for (const std::string& entry : Form8::comboEntries()) {
        combo_->addItem(qs(entry));
    }
    combo_->setMaxVisibleItems(16);
    connect(combo_, &QComboBox::activated, this,
            [this](int index) { form8_.setComboIndex(index); });
    keyRow->addWidget(combo_, 1);
    keyRows->addLayout(keyRow);
    root->addWidget(keyFrame);

    auto* textFrame = new QGroupBox(qs(form8_captions::kTextFrame), this);
    auto* textRows = new QVBoxLayout(textFrame);
    text_ = new QPlainTextEdit(textFrame);
    text_->setObjectName(QStringLiteral("text"));
    text_->setTabChangesFocus(true);
    text_->setMinimumHeight(90);
    connect(text_, &QPlainTextEdit::textChanged, this,
            [this] { form8_.setText(toCrLf(text_->toPlainText())); });
    textRows->addWidget(text_);
    auto* hint = new QLabel(qs(form8_captions::kTextHint), textFrame);
    hint->setStyleSheet(QStringLiteral("color: #d00000;"));
    textRows->addWidget(hint);
    root->addWidget(textFrame, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(qs(form8_captions::kConfirm), this);
    ok->setObjectName(QStringLiteral("command1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { form8_.confirm(); });
    buttons->addWidget(ok);
    auto* cancel = new QPushButton(qs(form8_captions::kCancel), this);
    cancel->setObjectName(QStringLiteral("command2"));
    connect(cancel, &QPushButton::clicked, this, [this] { form8_.cancel(); });
    buttons->addWidget(cancel);
    root->addLayout(buttons);

    resize(360, 300);
}

void PositionDialog::setOwner(QWidget* owner) {
    if (owner_) {
        owner_->removeEventFilter(this);
    }
    owner_ = owner;
    if (owner_) {
        owner_->installEventFilter(this);
    }
}

bool PositionDialog::eventFilter(QObject* watched, QEvent* event) {
    // A window manager forgets whose a transient window is when the owner is withdrawn (hidden
    // to the tray) and knows the owner as a new window when it maps again. The show event comes
    // before the map: the dialog is tied again once the map is on its way.
    if (watched == owner_ && event->type() == QEvent::Show && !event->spontaneous() &&
        isVisible()) {
        QTimer::singleShot(0, this, [this] { tieToOwner(); });
    }
    return false;
}

void PositionDialog::tieToOwner() {
    platform::OwnWindows* desktop = ownWindows();
    if (!desktop || !owner_ || !isVisible() || !owner_->isVisible()) {
        return;
    }
    desktop->tieToOwner(ownWindow(*this), ownWindow(*owner_));
}

void PositionDialog::show() {
    if (owner_ && !isVisible()) {
        // Qt writes the tie when it maps the dialog.
        create();
        owner_->winId();  // makes the owner's native window
        windowHandle()->setTransientParent(owner_->windowHandle());
    }
    // Showing an open dialog brings it forward: out of the task bar too, where the user or its
    // owner's minimising put it.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    QDialog::show();
    raise();
    activateWindow();
}

void PositionDialog::refresh() {
    positionLabel_->setText(qs(form8_.positionCaption()));
    ctrl_->setChecked(form8_.ctrl());
    shift_->setChecked(form8_.shift());
    combo_->setCurrentIndex(form8_.comboIndex());
    const QString text = fromCrLf(form8_.text());
    if (text_->toPlainText() != text) {
        const QSignalBlocker quiet(text_);
        // Breaking a line of megabytes into the box's width takes Qt minutes; such a text is
        // shown unbroken, and scrolls.
        text_->setLineWrapMode(text.size() > kWrappedUpTo ? QPlainTextEdit::NoWrap
                                                          : QPlainTextEdit::WidgetWidth);
        text_->setPlainText(text);
        text_->moveCursor(QTextCursor::End);
    }
}

void PositionDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    form8_.cancel();
}

void PositionDialog::keyPressEvent(QKeyEvent* event) {
    // Esc is also the program's global key that hides the main window: a dialog closing on it
    // would throw away the hotkey and text typed so far with the same press. Only "取消" and the
    // frame's close box cancel.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PositionDialog::reject() {
    form8_.cancel();
}

}  // namespace tapvane::qtui
