#pragma once

#include "ui/views.h"

namespace tapvane::qtui {

// The program's message boxes as QMessageBox, each shown application-modal and answered before
// the call returns. Line breaks in the text may be CR LF.
class QtPrompts : public Prompts {
  public:
    void information(const std::string& title, const std::string& text) override;
    void warning(const std::string& title, const std::string& text) override;
    void plain(const std::string& title, const std::string& text) override;
    bool question(const std::string& title, const std::string& text) override;
};

}  // namespace tapvane::qtui
