#pragma once

// A headless GNOME Shell session of the test process's own, in which GNOME runs the commands of
// custom keyboard shortcuts: a session bus (dbus-daemon, starting dconf's service on demand),
// gnome-shell on its headless Wayland backend with one virtual monitor, and the settings
// daemon's media-keys plugin, which reads the custom shortcuts from dconf and has the shell grab
// their keys. Started by root, every piece runs as the user "nobody"; everything it started ends
// with it.
//
// Keys are pressed through mutter's own remote desktop interface
// (org.gnome.Mutter.RemoteDesktop), which asks nobody's consent: the desktop portal sits on top
// of it and asks, mutter itself serves any client of the session bus.

#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tapvane::gnometest {

class GnomeSession {
  public:
    // Whether gnome-shell and the media-keys plugin are installed.
    static bool installed();

    // Starts the bus, turns the keyboard's repeat off, starts the shell and the media-keys
    // plugin and waits for each, the shell's start-up complete included. Before it
    // returns, this process's GSettings are the session's dconf (the environment is set), so
    // call it before anything in the process uses GSettings. nullptr, with the reason and the
    // logs, when a piece does not come up.
    static std::unique_ptr<GnomeSession> start(std::string* error);
    ~GnomeSession();
    GnomeSession(const GnomeSession&) = delete;
    GnomeSession& operator=(const GnomeSession&) = delete;

    // A folder of the session's (its runtime folder and home) that its user may write.
    const std::string& dir() const { return dir_; }
    // How long each piece took to come up, for the tests to print.
    const std::vector<std::pair<std::string, std::chrono::milliseconds>>& timings() const {
        return timings_;
    }
    std::string logs() const;

    // How many accelerator grabs (or releases) the shell has answered so far: a mark to wait
    // from.
    std::size_t grabMark() const;
    // Waits until the shell has answered, after `mark`, a grab that gave `accelerator` (as GNOME
    // writes it, "<Control>F3"), or a release of accelerators. False after a minute.
    bool waitForGrab(std::size_t mark, const std::string& accelerator);
    bool waitForRelease(std::size_t mark);

    // Presses and releases a key through mutter's remote desktop, holding the modifiers
    // (Linux input key codes) around it; returns the wall-clock time of the key's press.
    // `error` is set when mutter refused.
    std::chrono::system_clock::time_point tap(const std::vector<unsigned>& modifiers, unsigned key,
                                              std::string* error);

  private:
    GnomeSession() = default;
    pid_t spawn(const std::string& name, const std::vector<std::string>& argv,
                const std::vector<std::string>& environment);
    // Runs a command of the session's to its end; false, with its log, unless it succeeded.
    bool runToEnd(const std::string& name, const std::vector<std::string>& argv,
                  const std::vector<std::string>& environment, std::string* error);
    bool waitFor(const std::string& what, pid_t pid, const std::function<bool()>& ready,
                 std::string* error);
    bool waitForAnswer(std::size_t mark, const std::function<bool(const std::string&)>& wanted);
    bool startRemoteDesktop(std::string* error);
    bool watchGrabs(std::string* error);
    bool standInForSystemd(const std::string& address, std::string* error);
    static GDBusMessage* onMonitored(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                     gpointer self);
    void stopAll();

    std::string dir_;
    pid_t group_ = 0;
    std::vector<std::pair<std::string, pid_t>> pieces_;
    std::vector<std::pair<std::string, std::chrono::milliseconds>> timings_;
    std::chrono::steady_clock::time_point started_;

    GDBusConnection* bus_ = nullptr;
    GDBusConnection* monitor_ = nullptr;
    GDBusConnection* shared_ = nullptr;
    std::thread standIn_;
    GMainContext* standInContext_ = nullptr;
    GMainLoop* standInLoop_ = nullptr;
    std::string remoteSession_;

    // The shell's answered grab and release calls, in order: "grab " and the accelerators it
    // gave, or "release"; the calls not yet answered, by their caller and serial.
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::vector<std::string> answers_;
    bool shellStarted_ = false;
    struct Pending {
        std::string caller;
        guint32 serial = 0;
        bool grab = false;
        std::vector<std::string> accelerators;
    };
    std::vector<Pending> pending_;
};

}  // namespace tapvane::gnometest
