#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Files in the program folder. Paths are UTF-8 strings; on Windows they become wide paths.
//
// Windows finds "tapvane.INI" when asked for "Tapvane.ini", and existing installations rely on
// that, so every function here that takes a path looks its last component up without regard to
// ASCII letter case when the exact name does not exist (see resolveCase). Writers write to the
// name found, so an existing file keeps its spelling and no second file appears beside it.
//
// None of these functions throws.
namespace tapvane::storage {

std::filesystem::path toPath(const std::string& utf8);
std::string fromPath(const std::filesystem::path& path);

// folder + the platform's separator + name; no doubled separator, just `name` for no folder.
std::string joinPath(const std::string& folder, const std::string& name);

// `path` itself when it exists; otherwise the path of the directory entry whose name equals the
// last component ignoring ASCII case (the first in name order if several do); otherwise `path`
// unchanged. Only the last component is looked up.
std::string resolveCase(const std::string& path);

// The whole file; nullopt when it is missing, unreadable or not a regular file.
std::optional<std::string> readFile(const std::string& path);

// Replaces the file with `bytes` so that a crash, a kill or a full disk leaves either the old
// content or the new, never a mix: the bytes go to a hidden temporary file in the same folder,
// are flushed to disk, and the temporary file is renamed over the target. An existing target
// keeps its permission bits; a read-only one (no write bit for anyone, or the read-only attribute
// on Windows) is not replaced. On failure the temporary file is removed, the old file is left
// as it was, and the result is false.
bool writeFileAtomic(const std::string& path, std::string_view bytes);

// The temporary name writeFileAtomic uses beside the file `name`; `attempt` counts names taken
// already. It starts with "." and ends in ".tmp", so folder listings never take it for a file
// of the kind being written: ".Tapvane.txt.1234.tmp".
std::string temporaryName(const std::string& name, unsigned attempt = 0);

// Removes the temporary files that saves killed half-way (a crash, a power cut, a kill) left in
// `folder`: hidden names of the temporaryName form, for one of the program's own files (the name
// contains "tapvane." in any letter case), whose process has ended. A save in progress in another
// running process keeps its file. Returns how many were removed.
int removeStaleTemporaries(const std::string& folder);

// readFile + writeFileAtomic; false (the target untouched) when `from` cannot be read.
bool copyFileAtomic(const std::string& from, const std::string& to);

// Whether a regular file is there.
bool fileExists(const std::string& path);

// Removes a file (not a folder); false when nothing was removed.
bool removeFile(const std::string& path);

// Names of the ordinary files in the folder: no folders, nothing hidden (a name starting with
// "."; on Windows also the hidden and system attributes). Sorted ignoring ASCII case, then by
// exact name, so the order does not depend on the file system. Empty when the folder is missing.
std::vector<std::string> listFiles(const std::string& folder);

// The folder holding the running executable, without a trailing separator.
std::string executableFolder();

}  // namespace tapvane::storage
