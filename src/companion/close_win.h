#pragma once

#include <string>

#include "platform/platform.h"

namespace tapvane {

// Title of the companion program's main window, asked to close when this program quits.
inline constexpr const char* kCompanionTitle = "Coblinkit";

// Asks the first top-level window whose title is exactly `title` to close, without waiting.
// Nothing happens when there is no such window; a failed request is ignored.
void closeWin(platform::Windows& windows, const std::string& title);

}  // namespace tapvane
