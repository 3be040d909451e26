#pragma once

#include <QObject>
#include <QTimer>

#include "app/application.h"
#include "ui/qt/help_windows.h"
#include "ui/qt/main_window.h"
#include "ui/qt/position_dialog.h"
#include "ui/qt/scheme_dialogs.h"

namespace tapvane::qtui {

// The 5 ms hotkey poll, asleep while no key is down: after each tick it stops once Form1 has
// no more use for it, and the platform's key-activity report starts it again.
class HotkeyPoll : public QObject {
  public:
    static constexpr int kIntervalMs = 5;

    HotkeyPoll(Form1& form1, platform::KeyState& keys);
    ~HotkeyPoll() override;
    HotkeyPoll(const HotkeyPoll&) = delete;
    HotkeyPoll& operator=(const HotkeyPoll&) = delete;

    // Starts the poll unless it runs already.
    void wake();
    // One tick, then the poll sleeps if Form1 wants no more.
    void tick();
    bool running() const { return timer_.isActive(); }
    void stop() { timer_.stop(); }

  private:
    Form1& form1_;
    platform::KeyState& keys_;
    QTimer timer_;
};

// One view per window, attached to the application's presenters, with the program's timers.
class FrontEnd : public QObject {
  public:
    static constexpr int kCursorSampleMs = 100;

    FrontEnd(Application& app, platform::KeyState& keys);
    ~FrontEnd() override;
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    // The main window's load, then the main window itself, and the timers.
    void start();

    Application& app() { return app_; }
    MainWindow& mainWindow() { return main_; }
    PositionDialog& positionDialog() { return form8_; }
    HelpWindow& helpWindow() { return form4_; }
    OpenDialog& openDialog() { return form5_; }
    SaveDialog& saveDialog() { return form6_; }
    HintWindow& hintWindow() { return form9_; }
    HotkeyPoll& poll() { return poll_; }
    QTimer& cursorSampler() { return sampler_; }

  private:
    Application& app_;
    MainWindow main_;
    PositionDialog form8_;
    HelpWindow form4_;
    OpenDialog form5_;
    SaveDialog form6_;
    HintWindow form9_;
    HotkeyPoll poll_;
    QTimer sampler_;
};

}  // namespace tapvane::qtui
