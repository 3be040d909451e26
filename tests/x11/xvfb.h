#pragma once

#include <sys/types.h>
#include <memory>
#include <string>
#include <vector>

namespace tapvane::x11test {

// A private Xvfb on a display number the server picks itself (-displayfd), so parallel test
// processes never race for one. It dies with the process that started it, even on a crash.
class Xvfb {
  public:
    // Starts the server and waits until it accepts connections. nullptr, with the reason and the
    // server's own output in *error, when it cannot.
    static std::unique_ptr<Xvfb> start(const std::vector<std::string>& extraArgs,
                                       std::string* error);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N"
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

  private:
    Xvfb(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
    pid_t pid_;
    std::string display_;
};

}  // namespace tapvane::x11test
