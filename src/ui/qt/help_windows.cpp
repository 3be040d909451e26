/*
 * Builds the help window and the start-up hint as thin views over Form4 and Form9. Clicks and
 * closes go to the presenter, and refresh() copies its captions, texts and states back into the
 * widgets. Neither window closes itself: closeEvent() refuses the event and reports it. The hint
 * also runs a countdown, which show() starts and hide() or refresh() stops.
 */
#include "ui/qt/help_windows.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/qt/art.h"
#include "ui/qt/click_label.h"
#include "ui/qt/plain_labels.h"
#include "ui/qt/qt_text.h"

namespace tapvane::qtui {

namespace {

// Naming the hints one by one leaves out the minimize and maximize buttons.
constexpr Qt::WindowFlags kToolWindowFlags =
    Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// The parent owns the button, so a caller keeps the pointer in a member only when refresh() has to
// change the button later.
QPushButton* button(const char* caption, const char* name, QWidget* parent) {
    auto* b = new QPushButton(qs(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

// ----------------------------------------------------------------------------------------------

HelpWindow::HelpWindow(Form4& form4)
    : QWidget(nullptr, kToolWindowFlags), form4_(form4), above_(this) {
    setObjectName(QStringLiteral("form4"));
    setWindowIcon(art::icon());

    auto* root = new QHBoxLayout(this);
    shownText_ = new QPlainTextEdit(this);
    shownText_->setObjectName(QStringLiteral("text1"));
    shownText_->setReadOnly(true);
    // Set after setReadOnly(), which chooses interaction flags of its own and would overwrite
    // these.
    shownText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    root->addWidget(shownText_, 1);

    auto* sideColumn = new QWidget(this);
    // The column keeps this width while the text, added with stretch 1, takes whatever else a
    // resize gives.
    sideColumn->setFixedWidth(290);
    auto* side = new QVBoxLayout(sideColumn);
    side->setContentsMargins(0, 0, 0, 0);
    root->addWidget(sideColumn);
    // Created with the window as parent, but addWidget() moves it under sideColumn, the owner of
    // the layout. The same holds for the other widgets added to this column.
    switchTextButton_ = button(Form4::kShowHotkeys, "command1", this);
    connect(switchTextButton_, &QPushButton::clicked, this, [this] { form4_.switchTextClick(); });
    side->addWidget(switchTextButton_);
    auto* copyButton = button(Form4::kCopy, "command2", this);  // Command2
    connect(copyButton, &QPushButton::clicked, this, [this] {
        // Qt marks line ends in a selection with U+2029.
        QString selected = shownText_->textCursor().selectedText();
        selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        // Reverses the line-end conversion that refresh() makes for the widget. A click with
        // nothing selected is still passed on, so Form4 has to cope with an empty selection.
        form4_.copyClick(toCrLf(selected));
    });
    side->addWidget(copyButton);
    checkUpdateButton_ = button(Form4::kCheckUpdate, "command5", this);
    connect(checkUpdateButton_, &QPushButton::clicked, this, [this] { form4_.checkUpdateClick(); });
    side->addWidget(checkUpdateButton_);

    auto* shortcutsFrame = new QGroupBox(qs(Form4::kShortcutsFrame), this);  // Frame1
    auto* shortcuts = new QVBoxLayout(shortcutsFrame);
    auto* startupShortcutButton =
        button(Form4::kStartupShortcut, "command8", shortcutsFrame);  // Command8
    connect(startupShortcutButton, &QPushButton::clicked, this,
            [this] { form4_.startupShortcutClick(); });
    shortcuts->addWidget(startupShortcutButton);
    auto* desktopShortcutButton =
        button(Form4::kDesktopShortcut, "command7", shortcutsFrame);  // Command7
    connect(desktopShortcutButton, &QPushButton::clicked, this,
            [this] { form4_.desktopShortcutClick(); });
    shortcuts->addWidget(desktopShortcutButton);
    side->addWidget(shortcutsFrame);

    // Takes the spare height, which pushes the contacts, the link and the close button to the
    // bottom.
    side->addStretch(1);
    email_ = new QLabel(this);
    email_->setObjectName(QStringLiteral("email"));
    email_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The contacts come from the settings file and may be long.
    email_->setWordWrap(true);
    side->addWidget(email_);
    qq_ = new QLabel(this);
    qq_->setObjectName(QStringLiteral("qq"));
    qq_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    qq_->setWordWrap(true);
    side->addWidget(qq_);
    auto* serviceLink = new ClickLabel(qs(Form4::kServiceLink), this);  // Label14
    serviceLink->setObjectName(QStringLiteral("label14"));
    serviceLink->setStyleSheet(QStringLiteral("color: #0033cc;"));
    serviceLink->onClick = [this] { form4_.serviceLinkClick(); };
    side->addWidget(serviceLink);
    side->addSpacing(8);
    auto* close = button(Form4::kClose, "label1", this);  // Label1
    connect(close, &QPushButton::clicked, this, [this] { form4_.closeClick(); });
    side->addWidget(close);

    // Wide enough for the help text's longest lines.
    resize(940, 520);
    showLabelsAsText(*this);
    // Writes through the widget pointers, so it must come after the last of them is created.
    refresh();
}

// For a window that is already open, QWidget::show() changes nothing; raise() and activateWindow()
// are what bring it to the front.
void HelpWindow::show() {
    QWidget::show();
    raise();
    activateWindow();
}

void HelpWindow::refresh() {
    setWindowTitle(qs(form4_.caption()));
    const QString text = fromCrLf(form4_.shownText());
    // Setting the text drops the selection and the scroll position, so unchanged text is left
    // alone when only a caption or a button's state differs. The comparison works on converted
    // text because toPlainText() returns bare newlines.
    if (shownText_->toPlainText() != text) {
        shownText_->setPlainText(text);
    }
    switchTextButton_->setText(qs(form4_.switchTextCaption()));
    checkUpdateButton_->setEnabled(form4_.checkUpdateEnabled());
    email_->setText(qs(form4_.emailLabel()));
    qq_->setText(qs(form4_.qqLabel()));
}

void HelpWindow::closeEvent(QCloseEvent* event) {
    // An accepted close would make Qt hide the window behind the presenter's back. Ignoring it
    // leaves the window as it is until the presenter calls hide().
    event->ignore();
    form4_.closeByFrame();
}

// ----------------------------------------------------------------------------------------------

HintWindow::HintWindow(Form9& form9)
    : QWidget(nullptr, kToolWindowFlags), form9_(form9), above_(this), timer_(this) {
    setObjectName(QStringLiteral("form9"));
    setWindowTitle(QStringLiteral("Tapvanix"));
    setWindowIcon(art::icon());

    auto* root = new QVBoxLayout(this);
    // No margins at the left, top and right, so the banner touches the window's edges; the body
    // below brings its own.
    root->setContentsMargins(0, 0, 0, 10);
    auto* banner = new QLabel(this);
    banner->setPixmap(art::banner());
    banner->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    banner->setFixedHeight(art::banner().height());
    // The pixmap's full width would otherwise be the label's minimum. With this, a banner wider
    // than the window is cut at the right, since it is aligned to the left.
    banner->setMinimumWidth(1);
    root->addWidget(banner);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 4, 12, 0);
    root->addLayout(body, 1);
    auto* hintFrame = new QGroupBox(qs(Form9::kFrameCaption), this);  // Frame1
    auto* rows = new QVBoxLayout(hintFrame);
    auto* hintText = new QLabel(qs(Form9::kTrustHint), hintFrame);  // Label2
    hintText->setObjectName(QStringLiteral("label2"));
    hintText->setWordWrap(true);
    rows->addWidget(hintText);
    body->addWidget(hintFrame, 1);

    auto* bottom = new QHBoxLayout;
    version_ = new QLabel(this);
    version_->setObjectName(QStringLiteral("label1"));
    bottom->addWidget(version_);
    bottom->addStretch(1);
    auto* ok = button(Form9::kOk, "command1", this);  // Command1
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { form9_.closeClick(); });
    bottom->addWidget(ok);
    body->addLayout(bottom);

    // Form9 gets one timer1() call per countdown; another needs a new start from show().
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { form9_.timer1(); });

    setFixedSize(420, 230);
    showLabelsAsText(*this);
    refresh();
}

// Unlike HelpWindow::show(), this does not call activateWindow(), so it makes no request of its
// own for the keyboard focus.
void HintWindow::show() {
    QWidget::show();
    raise();
    // A repeated show() leaves a running countdown alone; restarting it would put off the
    // automatic close each time.
    if (form9_.timerEnabled() && !timer_.isActive()) {
        timer_.start(Form9::kAutoCloseMs);
    }
}

void HintWindow::hide() {
    // Stopped first, so no timeout reaches Form9 for a hidden window and the next show() counts
    // the full time again.
    timer_.stop();
    QWidget::hide();
}

void HintWindow::refresh() {
    version_->setText(qs(form9_.versionCaption()));
    // Works in one direction only: a timer that Form9 no longer wants is stopped here, but one it
    // newly wants waits for the next show().
    if (!form9_.timerEnabled()) {
        timer_.stop();
    }
}

void HintWindow::closeEvent(QCloseEvent* event) {
    // Refused as in HelpWindow. The countdown is not touched here; it runs on until hide() or
    // refresh() stops it.
    event->ignore();
    form9_.closeByFrame();
}

}  // namespace tapvane::qtui
