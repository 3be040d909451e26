#pragma once

// What the Wayland tests share: a headless sway of the test process's own, and the recording
// client (wayland_recorder) started as a real window in it.

#include <sys/types.h>

#include <memory>
#include <string>

#include "recorder_client.h"

namespace tapvane::wltest {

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

}  // namespace tapvane::wltest
