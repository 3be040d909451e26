#pragma once

// One program per program folder and user on Linux. The first start binds a Unix socket in the
// abstract namespace named after the user and the folder: the name is the lock (the kernel
// drops it when the process ends, however it ends, so a dead holder never blocks a start) and
// the socket is the channel through which a later start asks the running program to show
// itself. Nothing is written to disk, so a read-only program folder makes no difference.

#include <string>

#include "platform/single_instance.h"

namespace tapvane::platform::x11 {

class SingleInstance {
  public:
    // `folder` is the program folder; it is resolved to its canonical path here.
    explicit SingleInstance(const std::string& folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // When First, watch fd() and call takeRequests(); when Unguarded, message() says why.
    SingleInstanceOutcome outcome() const { return outcome_; }
    // What went wrong for Unguarded, or a note for AskedTheOther when the other did not answer.
    const std::string& message() const { return message_; }

    // First: the listening socket, readable when a later start knocks (for a socket notifier).
    int fd() const { return fd_; }
    // Answers every later start that is waiting; the number of them that asked to show.
    int takeRequests();

  private:
    SingleInstanceOutcome outcome_ = SingleInstanceOutcome::Unguarded;
    std::string message_;
    int fd_ = -1;
};

}  // namespace tapvane::platform::x11
