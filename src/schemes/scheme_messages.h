#pragma once

#include <string>

#include "storage/files.h"

namespace tapvane {

// What the scheme windows tell after a save.
std::string schemeSavedMessage(const std::string& name);
std::string schemeSaveFailedMessage(const std::string& name);
// A save that failed, with the reason when a scheme file was refused for what it is.
std::string schemeSaveFailedMessage(const std::string& name, const storage::WriteResult& result);
// Save under a new name when the current-scheme record could not be written.
std::string schemeRecordFailedMessage(const std::string& name);
// Opening when the current-scheme record cannot be written, so the scheme would not apply.
std::string schemeOpenRecordFailedMessage(const std::string& name);

}  // namespace tapvane
