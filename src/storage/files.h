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

// Why a file could not be read.
enum class ReadProblem {
    NoProblem,  // it was read ("None" is a macro of the X11 headers)
    Missing,    // nothing of that name
    NotAFile,   // a folder, a device or another entry that is no regular file
    Denied,     // no permission to read it
    InUse,      // another program holds it open without sharing it, or has it locked (Windows)
    Failed,     // any other error, an I/O error among them
};

struct FileRead {
    std::optional<std::string> bytes;  // the whole file; nullopt when it could not be read
    ReadProblem problem = ReadProblem::NoProblem;
    // The system's own words for the error, in its language; empty when it gave none.
    std::string reason;
};

// readFile, telling why it could not read.
FileRead readFileChecked(const std::string& path);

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

// Where a copy of a file's old bytes was kept before the file is replaced.
struct KeptCopy {
    std::string path;   // empty when no copy could be made
    bool made = false;  // made now; otherwise an earlier copy already held these bytes
};

// Keeps `bytes`, the content of the file `path`, beside it as "NAME.bak", or as the first free
// "NAME.1.bak", "NAME.2.bak" ... when a copy with other bytes has that name already: a copy is
// never overwritten, and one that holds these bytes already is used as it is. The copy gets the
// permission bits of the file.
KeptCopy keepCopy(const std::string& path, const std::string& bytes);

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
