#pragma once

#include <QTimer>
#include <QWidget>

#include "help/form4.h"
#include "help/form9.h"
#include "ui/qt/keep_above.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tapvane::qtui {

// "帮助" / "热键": the help or hotkey text, copying, the update check, shortcuts and contacts,
// all through Form4.
class HelpWindow : public QWidget, public WindowView {
  public:
    explicit HelpWindow(Form4& form4);

    void show() override;
    void hide() override { QWidget::hide(); }
    void setTopmost(bool on) override { above_.set(on); }
    void refresh() override;

    bool keptAbove() const { return above_.isOn(); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    Form4& form4_;
    KeepAbove above_;
    QPlainTextEdit* shownText_ = nullptr;       // Text1
    QPushButton* switchTextButton_ = nullptr;   // Command1
    QPushButton* checkUpdateButton_ = nullptr;  // Command5
    QLabel* email_ = nullptr;
    QLabel* qq_ = nullptr;
};

// "运行提示": the start-up hint. Closes by its button, its frame, or the single-shot timer
// that show() starts while Form9 wants it.
class HintWindow : public QWidget, public WindowView {
  public:
    explicit HintWindow(Form9& form9);

    void show() override;
    void hide() override;
    void setTopmost(bool on) override { above_.set(on); }
    void refresh() override;

    bool keptAbove() const { return above_.isOn(); }
    QTimer& autoClose() { return timer_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    Form9& form9_;
    KeepAbove above_;
    QTimer timer_;
    QLabel* version_ = nullptr;  // Label1
};

}  // namespace tapvane::qtui
