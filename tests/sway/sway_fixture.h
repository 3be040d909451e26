#pragma once

// A private headless sway for tests: its own runtime folder and configuration, no X server, no
// input devices but the virtual ones the tests make. Run as root, sway (which refuses root) is
// started as the unprivileged user `nobody` with the runtime folder given to that user; the
// tests reach its sockets as root. The compositor dies with the process that started it.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace tapvane::waylandtest {

class SwaySession {
  public:
    // Starts sway and waits (generously) until its IPC and Wayland sockets accept connections.
    // nullptr, with the reason and sway's own output in *error, when it cannot.
    static std::unique_ptr<SwaySession> start(std::string* error);
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    const std::string& runtimeDir() const { return runtimeDir_; }
    // The IPC socket ($SWAYSOCK) and the Wayland display's name ($WAYLAND_DISPLAY).
    const std::string& ipcSocket() const { return ipcSocket_; }
    const std::string& waylandDisplay() const { return waylandDisplay_; }
    pid_t pid() const { return pid_; }

    // Runs a program inside the session (WAYLAND_DISPLAY, XDG_RUNTIME_DIR and SWAYSOCK set) and
    // waits for it; true when it exited with 0.
    bool run(const std::vector<std::string>& argv) const;
    // Starts it without waiting; the pid, for waitFor.
    pid_t spawn(const std::vector<std::string>& argv) const;
    // True when the process exited with 0.
    static bool waitFor(pid_t pid);

  private:
    SwaySession() = default;
    pid_t pid_ = -1;
    std::string runtimeDir_;
    std::string ipcSocket_;
    std::string waylandDisplay_;
    std::string logPath_;
};

}  // namespace tapvane::waylandtest
