#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/files.h"

// What files.cpp asks of the operating system. files_posix.cpp and files_win32.cpp each answer
// for one; the build compiles the one of its target. Private to the storage layer.
namespace tapvane::storage::detail {

// The separator joinPath puts between a folder and a name, and whether a path already ends in
// one (Windows also takes '/').
char pathSeparator();
bool isPathSeparator(char c);

unsigned long processId();
// Whether the process with this id is still there.
bool processRunning(unsigned long pid);

// Never more than this many temporary names are tried beside one file; stale temporary files
// left by killed processes with the same id are skipped over, not reused.
constexpr unsigned kMaxAttempts = 100;

// The file a write to `given` replaces, once symbolic links are followed as the system would
// follow them; `outcome` is Written when it may be replaced (or made). `keep` is what an
// existing target passes on to its replacement (POSIX: the permission bits; Windows: the
// attributes that describe the file rather than its content).
struct WriteTarget {
    std::filesystem::path path;
    WriteOutcome outcome = WriteOutcome::Failed;
    bool exists = false;
    unsigned long keep = 0;
};
WriteTarget resolveWriteTarget(const std::filesystem::path& given);

// What a new file copied from `source` keeps of it (POSIX: its permission bits); nullopt for
// nothing.
std::optional<unsigned long> keptFrom(const std::filesystem::path& source);

// A fresh temporary file beside `target` holding `bytes`, flushed to disk, with `keep` applied;
// nullopt (and nothing left behind) on failure.
std::optional<std::filesystem::path> writeTemporary(const std::filesystem::path& target,
                                                    std::string_view bytes,
                                                    std::optional<unsigned long> keep);
// Renames the temporary file over the target, durably; false when the system refused.
bool commitTemporary(const std::filesystem::path& temporary, const std::filesystem::path& target);
// Removes a file this process made (a temporary, or a target it created).
void removeMade(const std::filesystem::path& file);

// Reads the whole file at `file`, which was a regular file a moment ago; the problem and the
// system's words for it when it cannot.
FileRead readWholeFile(const std::filesystem::path& file);

// resolveCase's answer where the file system settles it without a search of the folder
// (`given` is `path` as a path); nullopt when the folder is to be searched for the name.
std::optional<std::string> resolveCaseDirectly(const std::filesystem::path& given,
                                               const std::string& path);

// Whether the file's attributes hide it (a leading "." is checked apart from this).
bool hiddenByAttributes(const std::filesystem::directory_entry& entry);

// The folder of the running executable; nullopt when the system does not tell.
std::optional<std::string> runningExecutableFolder();

}  // namespace tapvane::storage::detail
