#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/program_folder.h"

namespace tapvane {

// Whether a scheme name can name its two files inside the program folder on every platform:
// no path separators or characters Windows forbids in file names, no control characters, no
// trailing dot or blank, no leading dot (such files are hidden and would never be listed), and
// not a reserved device name (CON, NUL, COM1, ...). The empty name is handled by the callers.
bool isUsableSchemeName(std::string_view name);

// The message shown when a name is refused.
inline constexpr const char* kUnusableSchemeName =
    "方案名称不可用：不能包含 \\ / : * ? \" < > | 等字符，不能以点开头或以点、空格结尾，"
    "也不能是 CON、NUL 等系统保留名称。请换一个名称。";

// The scheme names found in a folder listing: every file name lower-cased; those containing
// "_tapvane.ini" give the name with every occurrence of it removed; blank results are skipped.
std::vector<std::string> schemeNamesIn(const std::vector<std::string>& fileNames);

// Copies the two working files over the scheme's files; false when either copy failed (a failed
// copy leaves its target as it was).
bool copyWorkingFilesToScheme(const storage::ProgramFolder& folder, const std::string& name);

std::string schemeSavedMessage(const std::string& name);
std::string schemeSaveFailedMessage(const std::string& name);

}  // namespace tapvane
