#pragma once

#include <QDialog>

#include "keyclick/form8.h"
#include "ui/qt/keep_above.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace tapvane::qtui {

// "点击热键设定": the hotkey and the typed text of one position. Modeless; every change goes
// to Form8 as it is made, and "确定" / "取消" / the frame's close end it through Form8.
class PositionDialog : public QDialog, public WindowView {
  public:
    explicit PositionDialog(Form8& form8);

    // The main window: the dialog belongs to it (a transient window of it), so the window
    // manager keeps the dialog above it, also when the main window is kept on top.
    void setOwner(QWidget* owner);

    // WindowView
    void show() override;
    void hide() override { QDialog::hide(); }
    void setTopmost(bool on) override { above_.set(on); }
    void refresh() override;

    bool keptAbove() const { return above_.isOn(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

  private:
    // Tells the window manager again whose the shown dialog is.
    void tieToOwner();

    Form8& form8_;
    QWidget* owner_ = nullptr;
    KeepAbove above_;
    QLabel* positionLabel_ = nullptr;  // Label1
    QCheckBox* ctrl_ = nullptr;
    QCheckBox* shift_ = nullptr;
    QComboBox* combo_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
};

}  // namespace tapvane::qtui
