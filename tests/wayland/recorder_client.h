#pragma once

// The recording client (wayland_recorder) started as a real window in the compositor the
// environment names (WAYLAND_DISPLAY, XDG_RUNTIME_DIR), and what it prints.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/line_reader.h"

namespace tapvane::wltest {

using namespace std::chrono_literals;

// How long anything the tests wait for may take on a busy machine before it counts as lost.
inline constexpr auto kPatience = 30s;

// The recording client in the session the environment names, read by a thread of its own.
class Recorder {
  public:
    // `program` is the recorder's executable, the one built beside the tests unless given.
    explicit Recorder(const std::string& appId,
                      const std::string& program = TAPVANE_WAYLAND_RECORDER);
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
    pid_t pid_ = -1;
    std::unique_ptr<testsupport::LineReader> output_;
};

}  // namespace tapvane::wltest
