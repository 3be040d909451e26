#pragma once

// The whole program in a folder of its own, started inside a test's headless desktop session
// as a user of that desktop starts it: its standard error kept in the folder, its settings and
// lists written there beside it. What tells one desktop from another is given by the caller.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop_session.h"
#include "wayland/recorder_client.h"

namespace tapvane::portaltest {

class ProgramInDesktop {
  public:
    // Copies the program's folder `from` into a new folder named from `prefix` (with a home of
    // its own); `desktop` is what the program's environment says of the desktop, as
    // "XDG_CURRENT_DESKTOP=KDE".
    ProgramInDesktop(const std::string& from, const std::string& prefix,
                     std::vector<std::string> desktop)
        : desktop_(std::move(desktop)) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        folder_ = pattern;
        std::error_code failed;
        for (const auto& entry : std::filesystem::directory_iterator(from, failed)) {
            std::filesystem::copy_file(entry.path(), folder_ / entry.path().filename(), failed);
        }
        std::filesystem::create_directory(folder_ / "home", failed);
    }
    ~ProgramInDesktop() {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ProgramInDesktop(const ProgramInDesktop&) = delete;
    ProgramInDesktop& operator=(const ProgramInDesktop&) = delete;

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(folder_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // What the program wrote to its standard error, and its status when it has ended.
    std::string errors() const {
        std::ifstream in(folder_ / "stderr.txt", std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), {}};
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            text += "\n(the program ended: status " + std::to_string(status) + ")";
            pid_ = -1;
        }
        return text;
    }
    // Waits until standard error holds `text`; false after kPatience.
    bool waitForError(const std::string& text) const {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + wltest::kPatience;
        while (errors().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    bool start(const DesktopSession& session) {
        std::vector<std::string> args;
        return spawn(session, args, pid_);
    }

    // Runs the copy with --press and the token, as a desktop's custom shortcut runs it, and
    // waits for its end: its exit status (0: the running program took the press), -1 when it
    // could not be run or did not end within kPatience.
    int press(const DesktopSession& session, const std::string& token) const {
        using namespace std::chrono_literals;
        std::vector<std::string> args = {"--press", token};
        pid_t pid = -1;
        if (!spawn(session, args, pid)) {
            return -1;
        }
        const auto deadline = std::chrono::steady_clock::now() + wltest::kPatience;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    pid_t pid() const { return pid_; }

  private:
    bool spawn(const DesktopSession& session, std::vector<std::string>& args, pid_t& pid) const {
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin",
            "HOME=" + (folder_ / "home").string(),
            "LANG=C.UTF-8",
            "XDG_RUNTIME_DIR=" + session.runtimeDir(),
            "WAYLAND_DISPLAY=" + session.display(),
            "DBUS_SESSION_BUS_ADDRESS=" + session.busAddress(),
        };
        env.insert(env.end(), desktop_.begin(), desktop_.end());
        env.push_back("QT_QPA_PLATFORM=wayland");
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::string exe = (folder_ / "Tapvane").string();
        std::vector<char*> argv = {exe.data()};
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const std::string errorsFile = (folder_ / "stderr.txt").string();
        posix_spawn_file_actions_addopen(&actions, 2, errorsFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        const bool started =
            posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        return started;
    }

    std::filesystem::path folder_;
    std::vector<std::string> desktop_;
    mutable pid_t pid_ = -1;
};

}  // namespace tapvane::portaltest
