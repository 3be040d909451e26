#pragma once

// The save dialog "保存方案": saves the working files as a scheme under a new name. Opened by
// the menu, and by the shutdown when there is no current scheme; then the shutdown waits for
// it to close.

#include <functional>
#include <string>
#include <vector>

#include "keyclick/scheme_host.h"
#include "view/views.h"

namespace tapvane {

class Form6 {
  public:
    static constexpr const char* kCaption = "保存方案";
    static constexpr const char* kFrame = "保存当前点击设置为方案";
    static constexpr const char* kNameLabel = "点击方案名称：";
    static constexpr const char* kSave = "保存";
    static constexpr const char* kCancel = "取消";

    enum class Answer { NoQuestion, Yes, No, Failed };

    Form6(SchemeHost& host, Prompts& prompts) : host_(host), prompts_(prompts) {}
    void attach(WindowView* view) { view_ = view; }

    // Shows the dialog (hiding the main window to the tray). `closed`, if given, runs once the
    // dialog has closed, saved or not.
    void open(std::function<void()> closed = {});
    bool isOpen() const { return open_; }

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }

    void saveClick();    // Command1 "保存"
    void cancelClick();  // Command2 "取消"
    void frameClose() { cancelClick(); }
    void unload();

    // Copies the working files to the scheme named by the text box, asking first when it
    // exists; records it as the current scheme and reloads the main window. Failed, after a
    // warning, when the record or a copy could not be written.
    Answer saveasCurrentSettings();

  private:
    void close(bool showMain);

    SchemeHost& host_;
    Prompts& prompts_;
    WindowView* view_ = nullptr;
    bool open_ = false;
    std::string text_;
    std::vector<std::function<void()>> closed_;
};

}  // namespace tapvane
