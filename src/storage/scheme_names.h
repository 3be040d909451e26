#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/files.h"
#include "storage/program_folder.h"

namespace tapvane::storage {

// Why a scheme name cannot be used, as a sentence for the user; empty when it can. A usable
// name can name its two files inside the program folder on every platform: no path separators
// or characters Windows forbids in file names, no control characters, no leading or trailing
// dot or blank (a leading dot hides the files, so they would never be listed), not a reserved
// device name (CON, NUL, COM1, ...). And the current-scheme record must give it back exactly:
// the record's reader drops blanks around a value and a pair of quotes around it, so a name
// the record would change ("'q'", say) is refused too, before any file is written. The empty
// name is handled by the callers.
std::string schemeNameProblem(std::string_view name);
inline bool isUsableSchemeName(std::string_view name) {
    return schemeNameProblem(name).empty();
}

// The message that refuses a name: the name, why it cannot be used, and what to do.
std::string unusableSchemeNameMessage(std::string_view name);

// A scheme as the open dialog lists it: its name, and the file of the folder it was found in.
struct ListedScheme {
    std::string name;
    std::string file;
};

// The schemes found in a folder listing, in its order: every file name lower-cased; those
// containing "_tapvane.ini" give the name with every occurrence of it removed; blank results
// are skipped.
std::vector<ListedScheme> listedSchemesIn(const std::vector<std::string>& fileNames);

// The names of listedSchemesIn.
std::vector<std::string> schemeNamesIn(const std::vector<std::string>& fileNames);

// Copies the two working files over the scheme's files, both or neither: when either cannot
// be written, both are left as they were (a scheme that was not there is not made), and the
// result names the file at fault.
WriteResult copyWorkingFilesToScheme(const ProgramFolder& folder, const std::string& name);
}  // namespace tapvane::storage
