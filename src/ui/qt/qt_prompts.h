#pragma once

#include <QPointer>
#include <QWidget>

#include "view/views.h"

class QMessageBox;

namespace tapvane::qtui {

// The program's message boxes as QMessageBox, each shown application-modal and answered before
// the call returns. Line breaks in the text may be CR LF.
//
// A box belongs to the program's active window, else to the main window while it is shown: it
// opens over that window, and the window manager keeps it above it. While a window of the
// program is kept above the others, the box is kept above as well, so it never opens hidden
// under one of them, whichever window it belongs to.
class QtPrompts : public Prompts {
  public:
    // The window a box belongs to when no window of the program is active.
    void setMainWindow(QWidget* window) { main_ = window; }

    void information(const std::string& title, const std::string& text) override;
    void warning(const std::string& title, const std::string& text) override;
    void plain(const std::string& title, const std::string& text) override;
    bool question(const std::string& title, const std::string& text) override;

  private:
    QPointer<QWidget> main_;
};

// Gives the box's standard buttons the captions of a Chinese desktop ("是(Y)", "否(N)", "确定",
// "取消"), whatever language Qt itself runs in.
void useChineseButtonCaptions(QMessageBox& box);

}  // namespace tapvane::qtui
