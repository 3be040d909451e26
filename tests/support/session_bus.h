#pragma once

// A session bus of the tests' own (dbus-daemon with a configuration that starts no service, so
// nothing of the machine's desktop comes up on it), and a helper program the tests talk to by
// lines on its standard input and output. Shared by the tests that put D-Bus services of their
// own beside the program: the tray on sway, the desktop portals.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/line_reader.h"

namespace tapvane::testsupport {

namespace fs = std::filesystem;

// How long a test waits for what it expects before it fails: generous, for a busy machine.
inline constexpr auto kBusPatience = std::chrono::seconds(30);

// A helper program whose standard input the test writes and whose output lines it reads.
class LineProcess {
  public:
    explicit LineProcess(std::vector<std::string> args) {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) {
                _exit(1);
            }
            dup2(in[0], 0);
            dup2(out[1], 1);
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        output_ = std::make_unique<LineReader>(out[0]);
    }
    ~LineProcess() { stop(); }
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    bool send(const std::string& line) {
        const std::string bytes = line + "\n";
        return in_ >= 0 &&
               ::write(in_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // The first line at or after index `from` that starts with `prefix`; nullopt after
    // kBusPatience or when the program ended without one.
    std::optional<std::string> waitForLine(const std::string& prefix, std::size_t from = 0) {
        std::optional<std::string> found;
        if (output_) {
            output_->waitFor(
                [&](const std::vector<std::string>& lines) {
                    for (std::size_t i = from; i < lines.size(); ++i) {
                        if (lines[i].rfind(prefix, 0) == 0) {
                            found = lines[i];
                            return true;
                        }
                    }
                    return false;
                },
                kBusPatience);
        }
        return found;
    }

    // Everything printed so far, for a failure's message.
    std::string text() {
        std::string all;
        for (const std::string& line : lines()) {
            all += line + "\n";
        }
        return all;
    }

    std::size_t lineCount() { return lines().size(); }

    // Ends the program (SIGTERM) and waits for it.
    void stop() {
        if (in_ >= 0) {
            close(in_);
            in_ = -1;
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    std::vector<std::string> lines() {
        return output_ ? output_->lines() : std::vector<std::string>{};
    }

    pid_t pid_ = -1;
    int in_ = -1;
    std::unique_ptr<LineReader> output_;
};

// A session bus for these tests alone, named to whatever they start through
// DBUS_SESSION_BUS_ADDRESS while it runs. Its configuration starts no service on demand, so
// nothing of the machine's own desktop comes up on it.
class SessionBus {
  public:
    explicit SessionBus(const std::string& daemon) {
        char pattern[] = "/tmp/tapvane-bus-XXXXXX";
        folder_ = mkdtemp(pattern);
        std::ofstream(folder_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type>"
               "<listen>unix:dir="
            << folder_.string()
            << "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        daemon_ = std::make_unique<LineProcess>(
            std::vector<std::string>{daemon, "--nofork", "--print-address",
                                     "--config-file=" + (folder_ / "bus.conf").string()});
        if (const auto address = daemon_->waitForLine("unix:")) {
            setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
            address_ = *address;
        }
    }
    ~SessionBus() {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        daemon_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool running() const { return !address_.empty(); }

  private:
    fs::path folder_;
    std::unique_ptr<LineProcess> daemon_;
    std::string address_;
};

}  // namespace tapvane::testsupport
