#pragma once

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "keyclick/form1.h"
#include "schemes/form3.h"
#include "ui/qt/keep_above.h"

class QCheckBox;
class QLabel;
class QListWidget;

namespace tapvane::qtui {

class ClickLabel;
class PositionListBox;
class PositionListModel;

// The main window: banner, position list, options, tray icon and the three menus. It draws
// what Form1 holds and passes every gesture to Form1 (the scheme menu's commands to Form3).
class MainWindow : public QWidget, public Form1View {
  public:
    MainWindow(Form1& form1, Form3& form3);
    ~MainWindow() override;

    // What quit() does; by default it ends the Qt event loop.
    std::function<void()> onQuit;
    // Whether the desktop has a tray; by default Qt's answer.
    std::function<bool()> trayCheck;
    // Told when the desktop sets the window aside for want of a tray (true) and brings it back
    // (false): to the toolkit it stays shown throughout.
    std::function<void(bool)> onSetAside;

    // Form1View
    void show() override;
    void hide() override;
    void setTopmost(bool on) override { above_.set(on); }
    void refresh() override;
    void listChanged() override;
    void setOpacity(int alpha) override;
    void setTrayIcon(bool present, const std::string& tip) override;
    bool trayAvailable() override;
    void minimize() override;
    void popupListMenu() override;
    void popupTrayMenu() override;
    void popupSchemeMenu() override;
    void quit() override;

    bool keptAbove() const { return above_.isOn(); }
    QMenu& schemeMenu() { return schemeMenu_; }
    QMenu& listMenu() { return listMenu_; }
    QMenu& trayMenu() { return trayMenu_; }
    QSystemTrayIcon& trayIcon() { return tray_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildMenus();
    void reportSelection();

    Form1& form1_;
    Form3& form3_;
    KeepAbove above_;
    QMenu schemeMenu_;
    QMenu listMenu_;
    QMenu trayMenu_;
    QSystemTrayIcon tray_;
    // While the icon is in the tray: looks now and then whether the tray is still there. Qt
    // has no signal for a tray host that ends.
    QTimer trayWatch_;

    PositionListBox* list_ = nullptr;
    PositionListModel* model_ = nullptr;  // the list box shows the presenter's lines
    QLabel* positionLabel_ = nullptr;     // Label26
    QLabel* countLabel_ = nullptr;        // Label4
    QLabel* sentKeysLabel_ = nullptr;     // Label28
    ClickLabel* labelTp_ = nullptr;
    ClickLabel* labelCm_ = nullptr;
    ClickLabel* labelLrclick_ = nullptr;
    QCheckBox* returnCursorBox_ = nullptr;  // Check1
    QCheckBox* keepOnTopBox_ = nullptr;     // Check2
    QCheckBox* clickSoundBox_ = nullptr;    // Check4
    // Set while the list is redrawn from the presenter, whose own selection must not come back
    // to it as the user's.
    bool drawingList_ = false;
    // Set by quit(): the shutdown is over and the window no longer refuses to close.
    bool finished_ = false;
    // Where the window's inside (without the frame) was when it was last hidden.
    std::optional<QPoint> hiddenAt_;
    // How opaque the window is drawn, 0 to 1.
    double opacity_ = 1.0;
    // The desktop, not the toolkit, set the window aside for want of a tray.
    bool minimisedByDesktop_ = false;
};

}  // namespace tapvane::qtui
