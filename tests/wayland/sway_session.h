#pragma once

// What the Wayland tests share: a headless sway of the test process's own, and the recording
// client (wayland_recorder) started as a real window in it.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tapvane::wltest {

using namespace std::chrono_literals;

// How long anything the tests wait for may take on a busy machine before it counts as lost.
inline constexpr auto kPatience = 30s;

// The layout the session's configuration gives: HEADLESS-1 at the origin, HEADLESS-2 left of
// it and higher up, so part of the layout has negative coordinates.
struct ConfiguredOutput {
    const char* name;
    int x;
    int y;
    int width;
    int height;
};
inline constexpr ConfiguredOutput kMainOutput{"HEADLESS-1", 0, 0, 1024, 768};
inline constexpr ConfiguredOutput kLeftOutput{"HEADLESS-2", -800, -200, 800, 600};
// Recorders with these application ids open on the main or the left output.
inline constexpr const char* kMainApp = "tapvane-main";
inline constexpr const char* kLeftApp = "tapvane-left";

// sway on the headless backend, without X, bar or input devices, in a runtime folder of its
// own. sway refuses to run as root: started by root, it runs as the user "nobody" (uid and gid
// 65534) in a folder that user owns; root still reaches its socket. It dies with the process
// that started it, even on a crash.
class SwaySession {
  public:
    // Starts sway and waits until its socket takes connections. nullptr, with the reason and
    // sway's own output in *error, when it cannot.
    static std::unique_ptr<SwaySession> start(std::string* error);
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    const std::string& runtimeDir() const { return dir_; }
    // "wayland-N", the socket's name in the runtime folder.
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

  private:
    SwaySession() = default;
    pid_t pid_ = -1;
    std::string dir_;
    std::string display_;
};

// The recording client in the session the environment names, read by a thread of its own.
class Recorder {
  public:
    explicit Recorder(const std::string& appId);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Waits until `done` holds for the lines printed so far; false after kPatience.
    bool waitFor(const std::function<bool(const std::vector<std::string>&)>& done);
    // Waits for a line equal to `line` at or after index `from`.
    bool waitForLine(const std::string& line, std::size_t from = 0);
    std::vector<std::string> lines();
    // The lines from `from` on that start with `prefix`.
    std::vector<std::string> linesStartingWith(const std::string& prefix, std::size_t from = 0);
    pid_t pid() const { return pid_; }

  private:
    void read();
    pid_t pid_ = -1;
    int out_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    std::thread reader_;
};

}  // namespace tapvane::wltest
