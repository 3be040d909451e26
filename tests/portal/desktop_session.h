#pragma once

// What the tests' headless desktop sessions share: a runtime folder of their own that is the
// session's home too, a session bus of their own in it, and every piece started as the user
// "nobody" in one process group with a log of its own, waited for one by one. Everything a
// session started ends with it, and its direct children die with the process that started
// them, even on a crash. KdeSession and GnomeSession start their own desktops on it.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tapvane::portaltest {

class DesktopSession {
  public:
    virtual ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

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

    // Whether `name` has an owner on the bus at `address`.
    static bool nameOwned(const std::string& address, const char* name);

  protected:
    explicit DesktopSession(std::string display) : display_(std::move(display)) {}

    // Makes the runtime folder (from `pattern`, mkdtemp's) and its bus's configuration, both
    // for nobody. False, with the reason, when it cannot.
    bool makeRuntimeDir(const std::string& pattern, std::string* error);
    // Starts the session bus with `environment` and waits for its socket.
    bool startBus(const std::vector<std::string>& environment, std::string* error);
    // Starts PipeWire with `environment` and waits for its socket.
    bool startPipeWire(const std::vector<std::string>& environment, std::string* error);
    // Starts `argv` (its log named `name`) and waits until `busName` has an owner on the
    // session's bus; `what` names it in the timings and in a failure.
    bool startBusName(const std::string& name, const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, const std::string& what,
                      const char* busName, std::string* error);
    pid_t spawn(const std::string& name, const std::vector<std::string>& argv,
                const std::vector<std::string>& environment);
    // Waits for `ready`; false, with the logs, when `pid` ended first or a minute went by.
    bool waitFor(const std::string& what, pid_t pid, const std::function<bool()>& ready,
                 std::string* error);

  private:
    void stopAll();

    std::string dir_;
    std::string display_;
    pid_t group_ = 0;
    std::vector<std::pair<std::string, pid_t>> pieces_;
    std::vector<std::pair<std::string, std::chrono::milliseconds>> timings_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace tapvane::portaltest
