#pragma once

// Real windows for the backend's tests, and a message loop to run while waiting for them.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "support/message_loop.h"

namespace tapvane::platform::win32::test {

// A top-level window of the test's own that writes down the input it receives.
class TestWindow {
  public:
    struct Event {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool ctrlDown;  // Ctrl as the window saw it when the message arrived
    };

    // A borderless window (so its client area starts at its corner) at the given screen
    // rectangle, shown and, where the system allows, in the foreground with the focus.
    TestWindow(const std::wstring& title, int x, int y, int width, int height);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND handle() const { return window_; }
    // The messages received so far among mouse buttons, WM_KEYDOWN and WM_CHAR.
    const std::vector<Event>& events() const { return events_; }
    std::vector<Event> eventsOf(UINT message) const;
    // The UTF-16 units of every WM_CHAR so far.
    std::wstring typed() const;
    bool closeRequested() const { return closeRequested_; }
    // Puts the window in front and gives it the keyboard focus; false when that did not work.
    bool activate();

  private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    std::vector<Event> events_;
    bool closeRequested_ = false;
};

// Another program with a top-level window titled `title`: this test program started again in
// its second role (see main.cpp). Ended when the object goes, unless it has ended by itself.
class Companion {
  public:
    explicit Companion(const std::wstring& title);
    ~Companion();
    Companion(const Companion&) = delete;
    Companion& operator=(const Companion&) = delete;

    bool started() const { return info_.hProcess != nullptr; }
    DWORD processId() const { return info_.dwProcessId; }
    bool running() const;
    DWORD exitCode() const;
    // The program's window once it is there.
    HWND window() const;

  private:
    std::wstring title_;
    PROCESS_INFORMATION info_{};
};

// Puts a key going down or up into the desktop's input, as the keyboard does (virtual key and
// scan code); false when the system refused it.
bool injectKey(WORD vk, bool up);

using tapvane::test::pumpPending;
using tapvane::test::pumpUntil;

}  // namespace tapvane::platform::win32::test
