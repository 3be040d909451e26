#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

#include "app/application.h"
#include "app/cursor_sampling.h"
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

    // `beforeWake` runs when a key wakes the poll, before its first tick.
    HotkeyPoll(Form1& form1, platform::KeyState& keys, std::function<void()> beforeWake = {});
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
    std::function<void()> beforeWake_;
    QTimer timer_;
};

// The cursor sampling's timer (see CursorSampling for when it runs).
class CursorSampler : public QObject {
  public:
    CursorSampler(Form1& form1, platform::Pointer& pointer);
    CursorSampler(const CursorSampler&) = delete;
    CursorSampler& operator=(const CursorSampler&) = delete;

    void start() { sampling_.start(); }
    void stop() { sampling_.stop(); }
    bool running() const { return timer_.isActive(); }
    void tick() { sampling_.tick(); }

  private:
    QTimer timer_;
    CursorSampling sampling_;
};

// One view per window, attached to the application's presenters, with the program's timers.
class FrontEnd : public QObject {
  public:
    FrontEnd(Application& app, platform::KeyState& keys, platform::Pointer& pointer);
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
    CursorSampler& cursorSampler() { return sampler_; }

  private:
    Application& app_;
    MainWindow main_;
    PositionDialog form8_;
    HelpWindow form4_;
    OpenDialog form5_;
    SaveDialog form6_;
    HintWindow form9_;
    CursorSampler sampler_;
    HotkeyPoll poll_;
};

}  // namespace tapvane::qtui
