#pragma once

#include <QObject>
#include <QTimer>

#include "app/application.h"
#include "app/cursor_sampling.h"
#include "app/hotkey_polling.h"
#include "ui/qt/help_windows.h"
#include "ui/qt/main_window.h"
#include "ui/qt/position_dialog.h"
#include "ui/qt/scheme_dialogs.h"

namespace tapvane::qtui {

// The hotkey polling's timer (see HotkeyPolling for when it runs), precise: the poll's period
// is short.
class HotkeyPoll : public QObject {
  public:
    HotkeyPoll(Form1& form1, platform::KeyState& keys);
    HotkeyPoll(const HotkeyPoll&) = delete;
    HotkeyPoll& operator=(const HotkeyPoll&) = delete;

    HotkeyPolling& polling() { return polling_; }
    void tick() { polling_.tick(); }
    void stop() { polling_.stop(); }
    bool running() const { return timer_.isActive(); }

  private:
    QTimer timer_;
    HotkeyPolling polling_;
};

// The cursor sampling's timer (see CursorSampling for when it runs).
class CursorSampler : public QObject {
  public:
    CursorSampler(Form1& form1, platform::Pointer& pointer);
    CursorSampler(const CursorSampler&) = delete;
    CursorSampler& operator=(const CursorSampler&) = delete;

    CursorSampling& sampling() { return sampling_; }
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

    // The program's start (see Application::start) on these windows and timers.
    void start() { app_.start(sampler_.sampling(), poll_.polling()); }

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
