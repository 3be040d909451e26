#pragma once

// A headless KDE Plasma Wayland session of the test process's own, with the desktop portals:
// KWin on its virtual backend (one 1280x720 output, no lock screen), PipeWire for the
// ScreenCast streams, xdg-desktop-portal with the KDE backend, all on a session bus of their
// own in a runtime folder of their own. Started by root, every piece runs as the user "nobody";
// root still reaches the compositor's socket and the bus. Everything it started ends with it,
// and its direct children die with the process that started them, even on a crash.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapvane::portaltest {

// The virtual output KWin is started with.
inline constexpr int kOutputWidth = 1280;
inline constexpr int kOutputHeight = 720;

class KdeSession {
  public:
    // Whether kwin_wayland is installed at all: without it the tests have nothing to run on.
    static bool kwinInstalled();

    // Starts the pieces in order and waits for each: the bus, KWin's socket, PipeWire's socket,
    // the KDE portal's bus name, the portal's. nullptr, with the reason and the logs, when one
    // does not come up.
    static std::unique_ptr<KdeSession> start(std::string* error);
    ~KdeSession();
    KdeSession(const KdeSession&) = delete;
    KdeSession& operator=(const KdeSession&) = delete;

    const std::string& runtimeDir() const { return dir_; }
    // The Wayland socket's name in the runtime folder.
    const std::string& display() const { return display_; }
    // The address of the session's bus.
    std::string busAddress() const { return "unix:path=" + dir_ + "/bus"; }
    // How long each piece took to come up, from the start, for the tests to print.
    const std::vector<std::pair<std::string, std::chrono::milliseconds>>& timings() const {
        return timings_;
    }
    // Every piece's log, for a failure's message.
    std::string logs() const;

  private:
    KdeSession() = default;
    pid_t spawn(const std::string& name, const std::vector<std::string>& argv,
                const std::vector<std::string>& environment);
    bool waitFor(const std::string& what, pid_t pid, const std::function<bool()>& ready,
                 std::string* error);
    void stopAll();

    std::string dir_;
    std::string display_ = "tapvane-kde";
    pid_t group_ = 0;
    std::vector<std::pair<std::string, pid_t>> pieces_;
    std::vector<std::pair<std::string, std::chrono::milliseconds>> timings_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace tapvane::portaltest
