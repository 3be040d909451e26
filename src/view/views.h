#pragma once

#include <string>

namespace tapvane {

// Message boxes in the looks the program uses. They are modal: the call returns once the user
// has answered.
class Prompts {
  public:
    virtual ~Prompts() = default;
    // Information icon, OK button.
    virtual void information(const std::string& title, const std::string& text) = 0;
    // Warning icon, OK button.
    virtual void warning(const std::string& title, const std::string& text) = 0;
    // OK button and no icon.
    virtual void plain(const std::string& title, const std::string& text) = 0;
    // Question icon, Yes and No buttons; true for Yes.
    virtual bool question(const std::string& title, const std::string& text) = 0;
};

// A window as every presenter sees it: the front end shows the presenter's state and passes
// the user's gestures back in.
class WindowView {
  public:
    virtual ~WindowView() = default;
    // Shows the window modeless; showing an open window only brings it forward.
    virtual void show() = 0;
    virtual void hide() = 0;
    // Keeps the window above all other windows, or releases it; never moves or resizes it.
    virtual void setTopmost(bool on) = 0;
    // The presenter's state changed: draw it again.
    virtual void refresh() = 0;
};

}  // namespace tapvane
