#pragma once

// A headless GNOME 43 Wayland session of the test process's own, with the desktop portals:
// mutter on its headless backend (one 1280x720 virtual monitor, no X server), PipeWire with
// WirePlumber for the ScreenCast streams, xdg-desktop-portal with the GNOME backend, all on a
// session bus of their own in a runtime folder of their own. The GNOME backend draws its
// consent dialogs as windows of that mutter, and the accessibility bus (started on demand by
// the session bus) lets a test read and answer them. Started by root, every piece runs as the
// user "nobody". Everything it started ends with it.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapvane::portaltest {

// The virtual monitor mutter is started with.
inline constexpr int kGnomeWidth = 1280;
inline constexpr int kGnomeHeight = 720;

class GnomeSession {
  public:
    // Whether mutter and the GNOME portal are installed: without them the tests have nothing to
    // run on.
    static bool installed();

    // Starts the pieces in order and waits for each: the bus, mutter's socket and its remote
    // desktop service, PipeWire's socket, the GNOME portal's bus name, the portal's. nullptr,
    // with the reason and the logs, when one does not come up.
    static std::unique_ptr<GnomeSession> start(std::string* error);
    ~GnomeSession();
    GnomeSession(const GnomeSession&) = delete;
    GnomeSession& operator=(const GnomeSession&) = delete;

    const std::string& runtimeDir() const { return dir_; }
    // The Wayland socket's name in the runtime folder.
    const std::string& display() const { return display_; }
    std::string busAddress() const { return "unix:path=" + dir_ + "/bus"; }
    const std::vector<std::pair<std::string, std::chrono::milliseconds>>& timings() const {
        return timings_;
    }
    // Every piece's log, for a failure's message.
    std::string logs() const;

  private:
    GnomeSession() = default;
    pid_t spawn(const std::string& name, const std::vector<std::string>& argv,
                const std::vector<std::string>& environment);
    bool waitFor(const std::string& what, pid_t pid, const std::function<bool()>& ready,
                 std::string* error);
    void stopAll();

    std::string dir_;
    std::string display_ = "tapvane-gnome";
    pid_t group_ = 0;
    std::vector<std::pair<std::string, pid_t>> pieces_;
    std::vector<std::pair<std::string, std::chrono::milliseconds>> timings_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace tapvane::portaltest
