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

// What a write came to, and why a file was not replaced.
enum class WriteOutcome {
    Written,
    // Could not be written: no permission, a full disk, a read-only file (no write bit for
    // anyone, or the read-only attribute on Windows), a folder that cannot be read.
    Failed,
    // The name, or what its symbolic link names, is there but is not a regular file: a folder,
    // a FIFO, a device, a socket; on Windows also any reparse point (a symbolic link, a
    // junction). It is never replaced: a FIFO or /dev/null must stay what it is.
    NotRegularFile,
    // A symbolic link the system's protection of shared folders would not follow: it lies in a
    // sticky folder anyone may write to, and neither this user (the effective user id) nor the
    // folder's owner owns it. Another user may have planted it to make the program write into
    // one of this user's files.
    UnsafeLink,
};

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Failed;
    // The path, as given, of the file that was not written ("" when all were).
    std::string file;
    bool ok() const { return outcome == WriteOutcome::Written; }
};

// One file for replaceFilesTogether: the path, the bytes, and a file whose permission bits the
// file gets when it is new ("" for the default ones); an existing file keeps its own.
struct FileWrite {
    std::string path;
    std::string_view bytes;
    std::string modeFrom;
};

// Replaces the files with their bytes so that a crash, a kill or a full disk leaves either the
// old contents or the new, never a mix: first every name is checked (see WriteOutcome), then
// the bytes of each go to a hidden temporary file beside it and are flushed to disk, and only
// then are the temporary files renamed over the targets, in order. When more than one file is
// written, the old bytes of each existing target are first copied beside it too, so that a
// rename that fails after earlier ones went through puts those back (a file that was not there
// before is removed again): all of them are replaced, or none. A symbolic link is followed as
// the system would (in its folder, to the file it names), the file it names is replaced and the
// link stays. On failure the temporary files are removed and the result names the file at
// fault.
WriteResult replaceFilesTogether(const std::vector<FileWrite>& writes);

// Why a file was refused, as words for the user that follow its name: "“Tapvane.ini”" + this.
// Empty for Written and Failed, where the system's reasons are many and a general message fits.
std::string refusalText(WriteOutcome outcome);

// The last component of a path, to name a file to the user.
std::string fileNameOf(const std::string& path);

// replaceFilesTogether for one file: true when it was written.
bool writeFileAtomic(const std::string& path, std::string_view bytes,
                     const std::string& modeFrom = {});

// Whether writeFileAtomic could replace (or create) the file now, writing nothing of it: the
// name is checked and a temporary file is made beside it and removed again. Written when the
// write may go ahead (it can still fail later, on a full disk, say).
WriteOutcome checkWritable(const std::string& path);

// The temporary name writeFileAtomic uses beside the file `name`; `attempt` counts names taken
// already. It starts with "." and ends in ".tmp", so folder listings never take it for a file
// of the kind being written: ".Tapvane.txt.1234.tmp".
std::string temporaryName(const std::string& name, unsigned attempt = 0);

// Removes the temporary files that saves killed half-way (a crash, a power cut, a kill) left in
// `folder`: hidden names of the temporaryName form, for one of the program's own files (the name
// contains "tapvane." in any letter case), whose process has ended. A save in progress in another
// running process keeps its file. Returns how many were removed.
int removeStaleTemporaries(const std::string& folder);

// readFile + writeFileAtomic; false (the target untouched) when `from` cannot be read. A new
// file gets the permission bits of `from`, so a private file's copy is private too.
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
