#include "recorder_client.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

#include "child_process.h"

namespace tapvane::wltest {

Recorder::Recorder(const std::string& appId, const std::string& program) {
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
        execl(program.c_str(), program.c_str(), appId.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    reader_ = std::thread([this] { read(); });
}

Recorder::~Recorder() {
    stopProcess(pid_);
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
