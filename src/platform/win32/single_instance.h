#pragma once

// One program per program folder and user on Windows. The first start owns a named mutex in the
// session's Local namespace, named after a hash of the folder's canonical path and the user:
// Windows releases it when the process ends, however it ends, so a dead holder never blocks a
// start. A later start finds the first's main window by its class and a property that carries
// the same hash, asks it through a registered message to show itself, and ends.

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/single_instance.h"

namespace tapvane::platform::win32 {

class SingleInstance {
  public:
    // `folder` is the program folder (UTF-8); `windowClass` the main window's class.
    SingleInstance(const std::string& folder, const wchar_t* windowClass);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // When First, mark the main window with markWindow(); Unguarded when the mutex could not
    // be made.
    SingleInstanceOutcome outcome() const { return outcome_; }

    // Lets later starts find `window` as this folder's main window.
    void markWindow(HWND window) const;
    // Takes the mark off again, before the window is destroyed.
    static void unmarkWindow(HWND window);
    // The message a later start sends to the main window: show yourself.
    static UINT showMessage();
    // AskedTheOther, but nothing was asked: a process of this user held the folder's mutex all
    // the while without a marked window (a program that hangs while it starts, or another
    // program holding the name). The start ends; the user should be told why.
    bool holderShowsNoWindow() const { return holderShowsNoWindow_; }
    // The name of the folder's mutex.
    static std::wstring mutexName(const std::string& folder);

  private:
    HWND findMarkedWindow() const;

    SingleInstanceOutcome outcome_ = SingleInstanceOutcome::Unguarded;
    HANDLE mutex_ = nullptr;
    std::uintptr_t mark_ = 0;
    std::wstring windowClass_;
    bool holderShowsNoWindow_ = false;
};

}  // namespace tapvane::platform::win32
