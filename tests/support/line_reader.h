#pragma once

// The lines a child process prints, read by a thread of their own from the read end of its
// output pipe, for tests that wait for what it says.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tapvane::testsupport {

class LineReader {
  public:
    // Takes `fd` over; reading ends when the writer closes its end (the process ended).
    explicit LineReader(int fd) : fd_(fd), thread_([this] { read(); }) {}
    // Waits for the end of the output, so the process must have ended or be ending.
    ~LineReader() {
        thread_.join();
        close(fd_);
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Waits until `done` holds for the lines printed so far; false after `patience`, or when
    // the output ended without it.
    bool waitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                 std::chrono::milliseconds patience) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return done(lines_) || ended_; }) &&
               done(lines_);
    }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    void read() {
        std::string partial;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            partial.append(buffer, static_cast<std::size_t>(n));
            std::lock_guard lock(mutex_);
            std::size_t end;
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

    int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    std::thread thread_;
};

}  // namespace tapvane::testsupport
