#pragma once

// The windows of the Win32 front end other than the main window: each one a view of its
// presenter. They show what the presenter holds and pass the user's gestures to it; what a
// gesture does is the presenter's business.

#include <windows.h>

#include <memory>

#include "view/views.h"

namespace tapvane {
class Form8;
class Form4;
class Form5;
class Form6;
class Form9;
}  // namespace tapvane

namespace tapvane::win32ui {

namespace detail {
class DialogHost;
}

// Resource/control ids of these windows are in 2000..2999 (the main program uses 1000..1999).

// What the windows below share: the window, made hidden by create() over its owner (the main
// window, so it stays above it) and shown, hidden and kept on top on the presenter's word.
class DialogView : public WindowView {
  public:
    ~DialogView() override;
    DialogView(const DialogView&) = delete;
    DialogView& operator=(const DialogView&) = delete;

    // Makes the hidden window; a second call keeps the window there is.
    virtual void create(HINSTANCE instance, HWND owner) = 0;
    HWND hwnd() const;
    void show() override;
    void hide() override;
    void setTopmost(bool on) override;
    void refresh() override;

  protected:
    explicit DialogView(std::unique_ptr<detail::DialogHost> host);
    detail::DialogHost& host() const { return *host_; }

  private:
    std::unique_ptr<detail::DialogHost> host_;
};

// "点击热键设定": the hotkey and the typed text of one position.
class PositionDialog final : public DialogView {  // presenter: Form8 (Application::form1.form8())
  public:
    explicit PositionDialog(Form8& presenter);
    void create(HINSTANCE instance, HWND owner) override;

  private:
    struct Impl;
    Impl& impl() const;
};

// "帮助" / "热键": the help or hotkey text, copying, the update check, shortcuts and contacts.
class HelpWindow final : public DialogView {  // presenter: Form4
  public:
    explicit HelpWindow(Form4& presenter);
    void create(HINSTANCE instance, HWND owner) override;

  private:
    struct Impl;
    Impl& impl() const;
};

// "打开": the schemes in the program folder, to open or delete one.
class OpenDialog final : public DialogView {  // presenter: Form5
  public:
    explicit OpenDialog(Form5& presenter);
    void create(HINSTANCE instance, HWND owner) override;

  private:
    struct Impl;
    Impl& impl() const;
};

// "保存方案": the name to save the working settings under.
class SaveDialog final : public DialogView {  // presenter: Form6
  public:
    explicit SaveDialog(Form6& presenter);
    void create(HINSTANCE instance, HWND owner) override;

  private:
    struct Impl;
    Impl& impl() const;
};

// "运行提示": the start-up hint, closed by its button, its frame or its own timer.
class HintWindow final : public DialogView {  // presenter: Form9
  public:
    explicit HintWindow(Form9& presenter);
    ~HintWindow() override;
    void show() override;
    void hide() override;
    void create(HINSTANCE instance, HWND owner) override;

  private:
    struct Impl;
    Impl& impl() const;
};

// Keyboard navigation (Tab, Enter, Esc) for the modeless windows above; the message loop calls
// it for every message and skips Translate/Dispatch when it returns true.
bool translateDialogMessage(MSG& msg);

}  // namespace tapvane::win32ui
