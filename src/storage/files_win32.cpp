/*
 * Answers the storage layer's platform questions with Win32 calls on wide paths. A write passes
 * through in three steps: resolveWriteTarget decides whether the name may be replaced and which
 * attributes carry over, writeTemporary puts the flushed bytes beside it, and commitTemporary
 * renames that file over the target. removeMade takes back a file when a later step fails. No
 * state is kept between calls; failures come back as a false, a nullopt, a WriteOutcome or a
 * ReadProblem, so GetLastError has to be read before another system call can replace its value.
 */
#include "storage/files_platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>

#include "storage/files.h"

namespace tapvane::storage::detail {

namespace fs = std::filesystem;

namespace {

bool writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit count, so large content goes out in pieces of at most 1 GiB:
        // 2.5 GiB takes at least three calls, of 1, 1 and 0.5 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        // A call that succeeds but writes nothing counts as a failure; otherwise the loop would
        // repeat with the same bytes forever.
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

char pathSeparator() {
    return '\\';
}

bool isPathSeparator(char c) {
    return c == '\\' || c == '/';
}

unsigned long processId() {
    return GetCurrentProcessId();
}

bool processRunning(unsigned long pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) {
        // Access denied means the process is there but not ours to look at.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so opening it
    // proves nothing; the exit code tells whether it has finished.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

WriteTarget resolveWriteTarget(const fs::path& given) {
    // For a symbolic link this gives the attributes of the link itself, which is how the reparse
    // point test below gets to see it.
    const DWORD attributes = GetFileAttributesW(given.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // A missing name may be created, so it is Written with exists false and keep 0. A missing
        // folder passes here too and shows up as a failure when writeTemporary tries to create its
        // file there.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? WriteTarget{given, WriteOutcome::Written}
                   : WriteTarget{given, WriteOutcome::Failed};
    }
    // A link or junction is not followed (the rename would replace the link itself), and a
    // folder or a device is never replaced.
    if (attributes &
        (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        return {given, WriteOutcome::NotRegularFile};
    }
    // The rename would replace a read-only file as well (Wine's does); a plain write would not.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        return {given, WriteOutcome::Failed};
    }
    // Attributes that describe the file rather than its content go over to the new one.
    return {given, WriteOutcome::Written, true,
            attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)};
}

std::optional<unsigned long> keptFrom(const fs::path& source) {
    (void)source;
    // With nothing to keep, writeTemporary leaves a new copy with the normal attributes it was
    // created with.
    return std::nullopt;
}

std::optional<fs::path> writeTemporary(const fs::path& target, std::string_view bytes,
                                       std::optional<unsigned long> keep) {
    const fs::path folder = target.parent_path();
    const std::string name = fromPath(target.filename());
    fs::path temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < kMaxAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder / toPath(temporaryName(name, attempt));
        // CREATE_NEW refuses a name that is taken, so a leftover temporary file is never
        // overwritten and the next attempt number is tried. Share mode 0 keeps other programs from
        // opening the file while it is half written.
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            return std::nullopt;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    bool ok = writeAll(file, bytes);
    // The bytes must be on disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    ok = ok && FlushFileBuffers(file) != 0;
    // CloseHandle stands first so that it runs even after a failed write; while this unshared
    // handle is open, DeleteFileW below could not remove the file.
    ok = (CloseHandle(file) != 0) && ok;
    // An existing target with none of the carried attributes gives keep 0, and the file then stays
    // as it was created.
    if (ok && keep && *keep != 0) {
        ok = SetFileAttributesW(temporary.c_str(), static_cast<DWORD>(*keep)) != 0;
    }
    if (!ok) {
        DeleteFileW(temporary.c_str());
        return std::nullopt;
    }
    return temporary;
}

bool commitTemporary(const fs::path& temporary, const fs::path& target) {
    // Write-through makes the call return only once the move is on disk. Copying between volumes
    // is not allowed for, which fits a temporary file made in the target's own folder.
    return MoveFileExW(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void removeMade(const fs::path& file) {
    // A hidden or system attribute kept from the old file does not stop the removal.
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(file.c_str());
}

FileRead readWholeFile(const fs::path& file) {
    const auto failure = [](DWORD error) {
        FileRead r;
        switch (error) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
                r.problem = ReadProblem::Missing;
                break;
            case ERROR_ACCESS_DENIED:
                r.problem = ReadProblem::Denied;
                break;
            case ERROR_SHARING_VIOLATION:
            case ERROR_LOCK_VIOLATION:
                r.problem = ReadProblem::InUse;
                break;
            default:
                r.problem = ReadProblem::Failed;
                break;
        }
        wchar_t* text = nullptr;
        const DWORD length =
            FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (length > 0 && text) {
            std::wstring words(text, length);
            // System messages end in a full stop and a line break; "Access is denied." plus CR LF
            // becomes "Access is denied", ready to be put into a longer sentence.
            while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' ||
                                      words.back() == L' ' || words.back() == L'.')) {
                words.pop_back();
            }
            r.reason = fromPath(fs::path(words));
        }
        // FormatMessageW allocated this buffer, so it is released with LocalFree, not delete.
        if (text) {
            LocalFree(text);
        }
        return r;
    };
    // Shared as a plain read shares: the program reads while others may read, write or
    // rename the file.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return failure(GetLastError());
    }
    std::string bytes;
    LARGE_INTEGER size{};
    // The size only saves reallocations. The loop below reads until ReadFile reports zero bytes,
    // so a file that grows meanwhile is still read to its end.
    if (GetFileSizeEx(handle, &size) && size.QuadPart > 0) {
        bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    }
    char buffer[1 << 16];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
            // Saved first, since CloseHandle may change the last error.
            const DWORD error = GetLastError();
            CloseHandle(handle);
            return failure(error);
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, got);
    }
    CloseHandle(handle);
    return {std::move(bytes), ReadProblem::NoProblem, {}};
}

std::optional<std::string> resolveCaseDirectly(const fs::path& given, const std::string& path) {
    const std::string wanted = fromPath(given.filename());
    // The file system ignores letter case itself; what matters is the spelling on disk,
    // which a file replaced under another spelling would lose.
    if (!wanted.empty() && wanted.find_first_of("*?") == std::string::npos) {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW(given.c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            const std::string onDisk = fromPath(fs::path(found.cFileName));
            // If "tapvane.INI" is asked for and the folder holds "Tapvane.ini", the result is the
            // same folder with "Tapvane.ini". An equal spelling returns the path exactly as given,
            // separators included.
            return onDisk == wanted || onDisk.empty()
                       ? path
                       : fromPath(given.parent_path() / toPath(onDisk));
        }
    }
    return std::nullopt;
}

bool hiddenByAttributes(const fs::directory_entry& entry) {
    const DWORD attributes = GetFileAttributesW(entry.path().c_str());
    // An entry whose attributes cannot be read counts as not hidden.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

std::optional<std::string> runningExecutableFolder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) {
            break;
        }
        // A path that does not fit is cut and the length returned equals the buffer size, so only
        // a smaller length is a whole path. Otherwise the buffer doubles, from 260 to 520 to 1040
        // characters and on.
        if (length < size) {
            buffer.resize(length);
            return fromPath(fs::path(buffer).parent_path());
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::nullopt;
}

}  // namespace tapvane::storage::detail
