#pragma once

#include <QDialog>

#include "schemes/form5.h"
#include "schemes/form6.h"
#include "ui/qt/keep_above.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tapvane::qtui {

// "打开": the schemes in the program folder; opens or deletes the chosen one through Form5.
class OpenDialog : public QDialog, public WindowView {
  public:
    explicit OpenDialog(Form5& form5);

    void show() override;
    void hide() override { QDialog::hide(); }
    void setTopmost(bool on) override { above_.set(on); }
    void refresh() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override { form5_.frameClose(); }

  private:
    Form5& form5_;
    KeepAbove above_;
    QListWidget* entries_ = nullptr;
    QCheckBox* openAtNextStartBox_ = nullptr;  // Check1
    QPushButton* open_ = nullptr;              // Command1
    QPushButton* delete_ = nullptr;            // Command3
    bool drawing_ = false;
};

// "保存方案": the name to save the working settings under, passed to Form6.
class SaveDialog : public QDialog, public WindowView {
  public:
    explicit SaveDialog(Form6& form6);

    void show() override;
    void hide() override { QDialog::hide(); }
    void setTopmost(bool on) override { above_.set(on); }
    void refresh() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override { form6_.frameClose(); }

  private:
    Form6& form6_;
    KeepAbove above_;
    QLineEdit* name_ = nullptr;  // Text1
};

}  // namespace tapvane::qtui
