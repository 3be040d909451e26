#include "sway_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tapvane::wltest {

namespace {

constexpr uid_t kNobody = 65534;

void stop(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool connects(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

std::string configText() {
    std::ostringstream c;
    c << "xwayland disable\n";
    for (const ConfiguredOutput& o : {kMainOutput, kLeftOutput}) {
        c << "output " << o.name << " resolution " << o.width << "x" << o.height
          << " position " << o.x << " " << o.y << "\n";
    }
    c << "workspace 1 output " << kMainOutput.name << "\n"
      << "workspace 2 output " << kLeftOutput.name << "\n"
      << "assign [app_id=\"" << kMainApp << "\"] workspace 1\n"
      << "assign [app_id=\"" << kLeftApp << "\"] workspace 2\n"
      << "focus_follows_mouse no\n";
    return c.str();
}

}  // namespace

std::unique_ptr<SwaySession> SwaySession::start(std::string* error) {
    std::unique_ptr<SwaySession> session(new SwaySession);
    std::string pattern = (std::filesystem::temp_directory_path() / "tapvane-sway-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = "mkdtemp failed";
        return nullptr;
    }
    session->dir_ = pattern;
    const std::string& dir = session->dir_;
    const bool root = geteuid() == 0;
    {
        std::ofstream config(dir + "/config");
        config << configText();
    }
    chmod((dir + "/config").c_str(), 0644);
    // The runtime folder must be the user's own and 0700 (mkdtemp made it so).
    if (root && chown(dir.c_str(), kNobody, kNobody) != 0) {
        *error = std::string("cannot give the runtime folder to nobody: ") + std::strerror(errno);
        return nullptr;
    }
    const std::string log = dir + "/sway.log";
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (root && logFd >= 0) {
        fchown(logFd, kNobody, kNobody);
    }

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        *error = "fork failed";
        return nullptr;
    }
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(logFd >= 0 ? logFd : devnull, 1);
        dup2(logFd >= 0 ? logFd : devnull, 2);
        if (root && (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                     setresuid(kNobody, kNobody, kNobody) != 0)) {
            _exit(126);
        }
        // After the change of user, which clears it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(1);
        }
        clearenv();
        setenv("PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin", 1);
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        setenv("SWAYSOCK", (dir + "/ipc.sock").c_str(), 1);
        setenv("WLR_BACKENDS", "headless", 1);
        setenv("WLR_RENDERER", "pixman", 1);
        setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
        setenv("WLR_HEADLESS_OUTPUTS", "2", 1);
        const std::string config = dir + "/config";
        execlp("sway", "sway", "-c", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (logFd >= 0) {
        close(logFd);
    }
    session->pid_ = pid;

    // sway makes its socket once the outputs are set up; the name is the first free one.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (session->display_.empty()) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos &&
                connects(entry.path().string())) {
                session->display_ = name;
            }
        }
        if (!session->display_.empty()) {
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            session->pid_ = -1;
            *error = "sway ended at start (is it installed?):\n" + readFile(log);
            return nullptr;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            *error = "sway made no socket in a minute:\n" + readFile(log);
            return nullptr;
        }
        std::this_thread::sleep_for(20ms);
    }
    return session;
}

SwaySession::~SwaySession() {
    stop(pid_);
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

// ---- the recorder ------------------------------------------------------------------------------

Recorder::Recorder(const std::string& appId) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(1);
        }
        dup2(out[1], 1);
        execl(TAPVANE_WAYLAND_RECORDER, TAPVANE_WAYLAND_RECORDER, appId.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    reader_ = std::thread([this] { read(); });
}

Recorder::~Recorder() {
    stop(pid_);
    if (reader_.joinable()) {
        reader_.join();
    }
    if (out_ >= 0) {
        close(out_);
    }
}

void Recorder::read() {
    std::string partial;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        partial.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        std::lock_guard lock(mutex_);
        while ((end = partial.find('\n')) != std::string::npos) {
            lines_.push_back(partial.substr(0, end));
            partial.erase(0, end + 1);
        }
        changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

bool Recorder::waitFor(const std::function<bool(const std::vector<std::string>&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return done(lines_) || ended_; }) &&
           done(lines_);
}

bool Recorder::waitForLine(const std::string& line, std::size_t from) {
    return waitFor([&](const std::vector<std::string>& lines) {
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i] == line) {
                return true;
            }
        }
        return false;
    });
}

std::vector<std::string> Recorder::lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> Recorder::linesStartingWith(const std::string& prefix, std::size_t from) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (std::size_t i = from; i < lines_.size(); ++i) {
        if (lines_[i].rfind(prefix, 0) == 0) {
            out.push_back(lines_[i]);
        }
    }
    return out;
}

}  // namespace tapvane::wltest
