/*
 * Starts a program as a child with its standard output on a pipe and answers questions about the
 * lines it prints, all through one reader, which is absent when the pipe could not be made.
 */
#include "recorder_client.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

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
        // The parent may have died before prctl took effect, and then no signal would come; a
        // changed parent id shows it.
        if (getppid() != parent) {
            _exit(1);
        }
        // The copy made by dup2 lacks close-on-exec, so it survives the exec while the pipe's own
        // descriptors close.
        dup2(out[1], 1);
        execl(program.c_str(), program.c_str(), appId.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this end left open, the child's exit would never bring end of file.
    close(out[1]);
    output_ = std::make_unique<testsupport::LineReader>(out[0]);
}

Recorder::~Recorder() {
    stopProcess(pid_);
}

bool Recorder::waitFor(const std::function<bool(const std::vector<std::string>&)>& done) {
    return output_ && output_->waitFor(done, kPatience);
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
    return output_ ? output_->lines() : std::vector<std::string>{};
}

std::vector<std::string> Recorder::linesStartingWith(const std::string& prefix, std::size_t from) {
    const std::vector<std::string> all = lines();
    std::vector<std::string> out;
    for (std::size_t i = from; i < all.size(); ++i) {
        if (all[i].rfind(prefix, 0) == 0) {
            out.push_back(all[i]);
        }
    }
    return out;
}

}  // namespace tapvane::wltest
