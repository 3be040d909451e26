#pragma once

#include <string>

namespace tapvane {

// The running program's version text: major, minor and revision in decimal without leading
// zeros, joined by ".". Shown in the title, the start-up hint and compared by the update check.
std::string versionText();

// Display name used in captions and messages.
inline constexpr const char* kDisplayName = "Tapvanix";

}  // namespace tapvane
