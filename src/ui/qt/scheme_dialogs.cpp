/*
 * Builds the two modeless scheme dialogs as thin views over Form5 and Form6. Clicks and edits go
 * straight to the form, and refresh() copies the form's state back into the widgets. The handlers
 * must therefore tell a user's action from a change that refresh() makes itself, or the form would
 * be fed its own state. A close request is handed to the form as well, and the close event by
 * itself leaves the window open.
 */
#include "ui/qt/scheme_dialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/qt/art.h"
#include "ui/qt/qt_text.h"

namespace tapvane::qtui {

namespace {

constexpr Qt::WindowFlags kDialogFlags =
    Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

}  // namespace

// ----------------------------------------------------------------------------------------------

OpenDialog::OpenDialog(Form5& form5) : QDialog(nullptr, kDialogFlags), form5_(form5), above_(this) {
    setObjectName(QStringLiteral("form5"));
    setWindowTitle(qs(Form5::kCaption));
    setWindowIcon(art::icon());
    setModal(false);

    auto* root = new QVBoxLayout(this);
    auto* frame = new QGroupBox(qs(Form5::kFrame), this);
    auto* rows = new QVBoxLayout(frame);
    entries_ = new QListWidget(frame);
    entries_->setObjectName(QStringLiteral("list1"));
    entries_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Emptying and refilling the list also moves the current row, so drawing_ marks the changes
    // that refresh() makes. Without the check, clearing the list would send row -1 to Form5 before
    // refresh() has read the selected index back.
    connect(entries_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!drawing_) {
            form5_.setSelectedIndex(row);
        }
    });
    rows->addWidget(entries_, 1);
    openAtNextStartBox_ = new QCheckBox(qs(Form5::kOpenAtNextStart), frame);
    openAtNextStartBox_->setObjectName(QStringLiteral("check1"));
    // setChecked() does not emit clicked, so refresh() can set the box without a drawing_ check
    // here.
    connect(openAtNextStartBox_, &QCheckBox::clicked, this,
            [this](bool on) { form5_.setOpenAtNextStart(on); });
    rows->addWidget(openAtNextStartBox_);
    root->addWidget(frame, 1);

    auto* buttons = new QHBoxLayout;
    open_ = new QPushButton(qs(Form5::kOpen), this);
    open_->setObjectName(QStringLiteral("command1"));
    open_->setDefault(true);
    connect(open_, &QPushButton::clicked, this, [this] { form5_.openClick(); });
    buttons->addWidget(open_);
    delete_ = new QPushButton(qs(Form5::kDelete), this);
    delete_->setObjectName(QStringLiteral("command3"));
    connect(delete_, &QPushButton::clicked, this, [this] { form5_.deleteClick(); });
    buttons->addWidget(delete_);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qs(Form5::kCancel), this);  // Command2
    cancel->setObjectName(QStringLiteral("command2"));
    connect(cancel, &QPushButton::clicked, this, [this] { form5_.cancelClick(); });
    buttons->addWidget(cancel);
    root->addLayout(buttons);

    resize(340, 280);
}

// QDialog::show() does nothing for a dialog that is already open, so raising and activating it
// brings it forward in that case too.
void OpenDialog::show() {
    QDialog::show();
    raise();
    activateWindow();
}

void OpenDialog::refresh() {
    drawing_ = true;
    entries_->clear();
    for (const std::string& name : form5_.entries()) {
        entries_->addItem(qs(name));
    }
    // The row can be made current only once the items exist; an index of -1 leaves no row current.
    entries_->setCurrentRow(form5_.selectedIndex());
    drawing_ = false;
    openAtNextStartBox_->setChecked(form5_.openAtNextStart());
    open_->setEnabled(form5_.buttonsEnabled());
    delete_->setEnabled(form5_.buttonsEnabled());
}

// Ignoring the event keeps Qt from hiding the dialog on its own; Form5 handles the close. Esc
// reaches the same frameClose() through reject().
void OpenDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    form5_.frameClose();
}

// ----------------------------------------------------------------------------------------------

SaveDialog::SaveDialog(Form6& form6) : QDialog(nullptr, kDialogFlags), form6_(form6), above_(this) {
    setObjectName(QStringLiteral("form6"));
    setWindowTitle(qs(Form6::kCaption));
    setWindowIcon(art::icon());
    setModal(false);

    auto* root = new QVBoxLayout(this);
    auto* frame = new QGroupBox(qs(Form6::kFrame), this);
    auto* row = new QHBoxLayout(frame);
    row->addWidget(new QLabel(qs(Form6::kNameLabel), frame));
    name_ = new QLineEdit(frame);
    name_->setObjectName(QStringLiteral("text1"));
    // textEdited is emitted for the user's edits and not for setText(), so refresh() cannot send
    // the name back to Form6.
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { form6_.setText(utf8(text)); });
    row->addWidget(name_, 1);
    root->addWidget(frame);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* save = new QPushButton(qs(Form6::kSave), this);  // Command1
    save->setObjectName(QStringLiteral("command1"));
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, [this] { form6_.saveClick(); });
    buttons->addWidget(save);
    auto* cancel = new QPushButton(qs(Form6::kCancel), this);  // Command2
    cancel->setObjectName(QStringLiteral("command2"));
    connect(cancel, &QPushButton::clicked, this, [this] { form6_.cancelClick(); });
    buttons->addWidget(cancel);
    root->addLayout(buttons);

    resize(340, 120);
}

void SaveDialog::show() {
    QDialog::show();
    raise();
    activateWindow();
    // The name field takes the focus on each show, whichever widget had it when the dialog was
    // last hidden.
    name_->setFocus();
}

void SaveDialog::refresh() {
    const QString text = qs(form6_.text());
    // setText() moves the cursor to the end. If a refresh follows a keystroke, skipping an equal
    // text keeps the cursor in place: after typing x into "ab" to get "axb", it stays behind the
    // x.
    if (name_->text() != text) {
        name_->setText(text);
    }
}

// As in OpenDialog, the event is ignored so that the window stays until the form has it hidden.
void SaveDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    form6_.frameClose();
}

}  // namespace tapvane::qtui
