#pragma once

#include <string>

namespace tapvane {

// What the scheme windows tell after a save.
std::string schemeSavedMessage(const std::string& name);
std::string schemeSaveFailedMessage(const std::string& name);
// Save under a new name when the current-scheme record could not be written.
std::string schemeRecordFailedMessage(const std::string& name);

}  // namespace tapvane
