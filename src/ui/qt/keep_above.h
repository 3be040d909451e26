#pragma once

#include <QObject>

class QWidget;

namespace tapvane::qtui {

// Keeps a top-level window above the others, or lets it go, through the desktop (see
// own_windows.h). Qt's own way, the WindowStaysOnTopHint flag, re-creates the native window
// whenever it changes: the window would blink and lose its place on the desktop.
//
// A shown window asks the desktop at once; one about to be shown tells it in its show event,
// which comes before Qt maps the window. A desktop may forget the state of a window that is
// withdrawn (hidden to the tray), so it is told again at every show.
//
// Without the desktop's operations (another Qt platform, the offscreen tests) only the wish is
// kept.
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
