#pragma once

// One program per program folder and user on Linux. The first start binds a Unix socket named
// after the user and the folder: binding it is the lock, and the socket is the channel through
// which a later start asks the running program to show itself, or a command the desktop runs
// for a shortcut asks it to take a hotkey's press. The socket is a file in the
// user's runtime folder ($XDG_RUNTIME_DIR, when it is a folder of the user's with mode 0700),
// where no other user can create it; a file left by a killed program is taken over. Without
// such a folder it is a name in the abstract namespace, which the kernel drops with the process.
// Nothing is written to the program folder, so a read-only one makes no difference.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/single_instance.h"

namespace tapvane::platform::linux_desktop {

class SingleInstance {
  public:
    // `folder` is the program folder; it is resolved to its canonical path here.
    explicit SingleInstance(const std::string& folder);
    // The same with the runtime folder given instead of read from $XDG_RUNTIME_DIR.
    SingleInstance(const std::string& folder, const std::string& runtimeDir);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // When First, watch fd() and call takeRequests(); when Unguarded, message() says why.
    SingleInstanceOutcome outcome() const { return outcome_; }
    // What went wrong for Unguarded, or a note for AskedTheOther when the other did not answer.
    const std::string& message() const { return message_; }

    // First: the listening socket, readable when a later start knocks (for a socket notifier).
    int fd() const { return fd_; }
    // Answers every later start that is waiting; the number of them that asked to show. A press
    // asked for (a short token of letters, digits and ':') goes to `press`, whose answer is the
    // asker's: taken or refused; without it every press is refused.
    int takeRequests(const std::function<bool(std::string_view token)>& press = {});

  private:
    void guardInFolder(const std::string& path, const std::string& lockPath);
    void guardByName(const std::string& name);
    void askTheOther(int knock);

    SingleInstanceOutcome outcome_ = SingleInstanceOutcome::Unguarded;
    std::string message_;
    int fd_ = -1;
    // The socket's file in the runtime folder, removed at the end if it is still this one.
    std::string socketFile_;
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
};

enum class PressOutcome {
    Taken,       // the running program took the press
    NotRunning,  // no program runs from the folder
    Refused,     // the running program does not take presses this way
    NoAnswer,    // something runs there but did not answer in time
};

// Asks the program that runs from `folder` for this user to take a press of a hotkey, named by
// `token` (letters, digits and ':' only, at most 32); starts nothing. `runtimeDir` as for the
// guard; empty reads $XDG_RUNTIME_DIR.
PressOutcome pressInRunningProgram(const std::string& folder, const std::string& token,
                                   const std::string& runtimeDir = {});

// Whether a token can travel as a press.
bool isPressToken(std::string_view token);

}  // namespace tapvane::platform::linux_desktop
