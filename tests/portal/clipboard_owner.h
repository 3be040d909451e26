#pragma once

// Another program of the user's session, for the tests: it holds the clipboard as a program
// that copied something does, and reads what the clipboard holds, from outside the focused
// window (the wlr data control protocol). It is a child process of the test, forked, with a
// Wayland connection of its own to the compositor the environment names, and talked to by lines.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/line_reader.h"

namespace tapvane::portaltest {

// The types of a clipboard's content with their bytes, in the order offered.
using ClipboardContent = std::vector<std::pair<std::string, std::string>>;

class ClipboardOwner {
  public:
    ClipboardOwner();
    ~ClipboardOwner();
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    // Whether it is connected and the compositor offers data control; else why not.
    bool ready(std::string* why);
    // Puts `content` on the clipboard, held by this program until another replaces it.
    bool hold(const ClipboardContent& content);
    // Empties the clipboard.
    bool clear();
    // What the clipboard holds now, every type read; nullopt when it could not be read.
    std::optional<ClipboardContent> read();

  private:
    // Sends a command and waits for the line that ends its answer; the lines before it.
    std::optional<std::vector<std::string>> ask(const std::string& command,
                                                const std::string& last);

    pid_t pid_ = -1;
    int in_ = -1;
    std::unique_ptr<testsupport::LineReader> out_;
};

}  // namespace tapvane::portaltest
