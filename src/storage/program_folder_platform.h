#pragma once

#include <string>

// What program_folder.cpp asks of the operating system. program_folder_posix.cpp and
// program_folder_win32.cpp each answer for one; the build compiles the one of its target.
// Private to the storage layer.
namespace tapvane::storage::detail {

// folderIsWritable once `dir` is known to be a folder: whether this process may create files
// in it.
bool mayCreateFilesIn(const std::string& dir);

}  // namespace tapvane::storage::detail
