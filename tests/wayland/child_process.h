#pragma once

// What the tests' own sessions share when they start their compositors and helpers: stopping
// a child for good, reading its log, waiting for a socket, and running it as an unprivileged
// user when the tests run as root.

#include <sys/types.h>

#include <string>

namespace tapvane::wltest {

// The user "nobody" (uid and gid 65534): compositors refuse root, and a session of the tests'
// own is better not run as root anyway.
inline constexpr uid_t kNobody = 65534;

// SIGTERM, then SIGKILL if it is still there after ten seconds; reaps it. Nothing for pid <= 0.
void stopProcess(pid_t pid);

// The whole file, or "" when it cannot be read.
std::string readFile(const std::string& path);

// Whether a Unix socket at `path` takes a connection now.
bool socketConnects(const std::string& path);

// In a child after fork: gives up root for nobody (nothing when not root). False on failure.
bool becomeNobody();

// Gives a file or folder made by root to nobody, so a session running as nobody can use it.
// True when not root.
bool giveToNobody(const std::string& path);

}  // namespace tapvane::wltest
