#pragma once

// The start-up hint "运行提示": asks users of security software to trust the program and shows
// the version. It closes by its button, by itself after kAutoCloseMs, or at shutdown.

#include <string>

#include "view/views.h"

namespace tapvane {

class Form9 {
  public:
    static constexpr const char* kFrameCaption = "运行提示";  // Frame1
    // Label2: asks to put the program on the security software's trusted list.
    static constexpr const char* kTrustHint =
        "    如果您正在使用360安全卫士等安全软件，请将Tapvanix运行文件Tapvane.exe添加到安全软件的"
        "信任列表以确保本软件正常运行!";
    static constexpr const char* kOk = "确定";  // Command1
    static constexpr const char* kVersionPrefix = "版本：";
    // The front end calls timer1() once, this long after open().
    static constexpr int kAutoCloseMs = 8000;

    void attach(WindowView* view) { view_ = view; }

    // Shows the hint on top of other windows and starts the auto-close time.
    void open();
    bool isOpen() const { return open_; }
    // Whether the auto-close time is running; the front end stops its timer when it is not.
    bool timerEnabled() const { return timerEnabled_; }

    // The auto-close time is up.
    void timer1();
    // "确定".
    void closeClick() { close(); }  // Command1
    void closeByFrame() { close(); }
    // Closed with the other windows at shutdown.
    void unload() { close(); }

    std::string versionCaption() const;  // Label1

  private:
    void close();

    WindowView* view_ = nullptr;
    bool open_ = false;
    bool timerEnabled_ = false;
};

}  // namespace tapvane
