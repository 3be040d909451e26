#pragma once

// The whole program in the test process's sway: a folder of its own with the executable and its
// help texts, started inside the session; and what a user does around it there (sway commands,
// keys pressed on a keyboard of their own, a window given the focus).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sway_session.h"

namespace tapvane::wltest {

namespace fs = std::filesystem;

inline std::string runtimeDir() {
    return std::getenv("XDG_RUNTIME_DIR");
}

inline std::string ipcSocket() {
    return runtimeDir() + "/ipc.sock";
}

// Starts a command inside the session (the environment names its display and runtime folder),
// its standard output thrown away; the pid, or -1.
inline pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for a process spawn() started; true when it exited with 0.
inline bool waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a command and waits for it; true when it succeeded.
inline bool run(std::vector<std::string> args) {
    const pid_t pid = spawn(std::move(args));
    return pid > 0 && waitFor(pid);
}

inline bool swaymsg(const std::string& command) {
    return run({"swaymsg", "-s", ipcSocket(), command});
}

// A key pressed and released on a virtual keyboard of its own, as wtype does.
inline bool pressKey(const std::string& name) {
    return run({"wtype", "-k", name});
}

// The program in a folder of its own, started inside the session.
class Program {
  public:
    Program() {
        char pattern[] = "/tmp/tapvane-wayland-XXXXXX";
        folder_ = mkdtemp(pattern);
        const fs::path exe = TAPVANE_EXE;
        fs::copy_file(exe, folder_ / "Tapvane");
        for (const auto& entry : fs::directory_iterator(exe.parent_path())) {
            if (entry.path().extension() == ".txt") {
                fs::copy_file(entry.path(), folder_ / entry.path().filename());
            }
        }
        fs::create_directory(folder_ / "home");
    }
    ~Program() {
        stop(SIGTERM);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(folder_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    pid_t pid() const { return pid_; }

    // Started with the session's environment; `changes` set a variable ("NAME=value") or
    // leave one out ("NAME").
    void start(const std::vector<std::string>& changes = {}) {
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin",
            "HOME=" + (folder_ / "home").string(),
            "LANG=C.UTF-8",
            "XDG_RUNTIME_DIR=" + runtimeDir(),
            "WAYLAND_DISPLAY=" + std::string(std::getenv("WAYLAND_DISPLAY")),
            "SWAYSOCK=" + ipcSocket(),
            "QT_QPA_PLATFORM=wayland",
        };
        // A session bus only where a test started one: the tray's tests.
        if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus);
        }
        for (const std::string& change : changes) {
            const std::string name = change.substr(0, change.find('='));
            std::erase_if(env, [&name](const std::string& e) { return e.starts_with(name + "="); });
            if (change.size() > name.size()) {
                env.push_back(change);
            }
        }
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::string exe = (folder_ / "Tapvane").string();
        char* argv[] = {exe.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const std::string errors = (folder_ / "stderr.txt").string();
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // Ends the program with `signal` and waits for it.
    void stop(int signal) {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, signal);
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        pid_ = -1;
    }

    // Waits until the program has claimed `key` (or, when not `claimed`, let it go): its
    // record of the bindings it made.
    bool waitForBindings(const std::string& key = "F3", bool claimed = true) const {
        const std::string state = runtimeDir() + "/tapvane-sway-" + std::to_string(pid_);
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(state);
            std::string line;
            bool found = false;
            while (std::getline(in, line)) {
                // One binding a line: its chord, as "F3", "Ctrl+F3" or "--release F3".
                const std::size_t at = line.rfind(key);
                found = found || (at != std::string::npos && at + key.size() == line.size() &&
                                  (at == 0 || line[at - 1] == '+' || line[at - 1] == ' '));
            }
            if (in.eof() && found == claimed) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

  private:
    fs::path folder_;
    pid_t pid_ = -1;
};

inline std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Lets the recorder have the keyboard, as a user's click on it would.
inline void focus(Recorder& recorder, const char* appId) {
    ASSERT_TRUE(recorder.waitFor([](const std::vector<std::string>& lines) {
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("size ", 0) == 0; });
    }));
    ASSERT_TRUE(swaymsg(std::string("[app_id=") + appId + "] focus"));
}

}  // namespace tapvane::wltest
