#pragma once

#include <QObject>

class QWidget;

namespace tapvane::qtui {

// Keeps a top-level window above the others, or lets it go, through the window manager's
// _NET_WM_STATE_ABOVE. Qt's own way, the WindowStaysOnTopHint flag, re-creates the native
// window whenever it changes: the window would blink and lose its place on the desktop.
//
// A mapped window asks the window manager with a client message; an unmapped one carries the
// state in its _NET_WM_STATE property, written just before it maps (the show event comes
// before the map, and Qt keeps states it finds there). The window manager drops that property
// when a window is withdrawn, so it is written again at every show.
//
// Without an X11 connection (another Qt platform, the offscreen tests) only the wish is kept.
class KeepAbove : public QObject {
  public:
    explicit KeepAbove(QWidget* window);
    ~KeepAbove() override;
    KeepAbove(const KeepAbove&) = delete;
    KeepAbove& operator=(const KeepAbove&) = delete;

    void set(bool on);
    bool isOn() const { return on_; }

    // Whether a window of the program is shown and kept above now.
    static bool anyShownAbove();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* window_;
    bool on_ = false;
};

}  // namespace tapvane::qtui
