#pragma once

// The message loop for tests with real windows on Windows.

#include <windows.h>

#include <functional>

namespace tapvane::test {

// Takes a message before it is translated and dispatched (a program's dialog navigation, say);
// true when it handled the message.
using MessageFilter = std::function<bool(MSG&)>;

// Runs the message loop for the messages already waiting.
void pumpPending(const MessageFilter& first = {});

// Runs the message loop until `done` holds, and gives up after 15 seconds so a test whose
// message never comes fails instead of hanging. Returns done().
bool pumpUntil(const std::function<bool()>& done, const MessageFilter& first = {});

}  // namespace tapvane::test
