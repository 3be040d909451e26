#pragma once

// Recording stand-ins for the front end: message boxes with scripted answers and views that
// write what they were asked to do into a log.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "keyclick/form1.h"
#include "view/views.h"

namespace tapvane::testing {

class ScriptedPrompts : public Prompts {
  public:
    // Answers for the next questions, in order; a question with no scripted answer fails the
    // test and answers No.
    std::deque<bool> answers;
    // Every box shown: "info|warn|plain|ask" + ": " + text.
    std::vector<std::string> shown;
    std::vector<std::string> titles;
    // Runs while each box is open, before it is answered: what the user or the desktop does
    // meanwhile.
    std::function<void()> whileShown;

    void information(const std::string& title, const std::string& text) override;
    void warning(const std::string& title, const std::string& text) override;
    void plain(const std::string& title, const std::string& text) override;
    bool question(const std::string& title, const std::string& text) override;
};

class RecordingView : public WindowView {
  public:
    std::vector<std::string> calls;
    bool shown = false;
    bool topmost = false;
    void show() override;
    void hide() override;
    void setTopmost(bool on) override;
    void refresh() override {}
};

class RecordingForm1View : public Form1View {
  public:
    std::vector<std::string> calls;
    bool shown = true;
    bool topmost = false;
    bool quitCalled = false;
    int opacity = 255;
    bool tray = false;
    std::string trayTip;
    // Whether the desktop has a tray, as the test wants it.
    bool trayHost = true;
    bool minimized = false;
    int listChanges = 0;

    void show() override;
    void hide() override;
    void setTopmost(bool on) override;
    void refresh() override {}
    void listChanged() override { ++listChanges; }
    void setOpacity(int alpha) override;
    void setTrayIcon(bool present, const std::string& tip) override;
    bool trayAvailable() override { return trayHost; }
    void minimize() override;
    void popupListMenu() override { calls.push_back("list menu"); }
    void popupTrayMenu() override { calls.push_back("tray menu"); }
    void popupSchemeMenu() override { calls.push_back("scheme menu"); }
    void quit() override;
};

}  // namespace tapvane::testing
