#include "storage/files.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <system_error>

#include "storage/ascii.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tapvane::storage {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
bool isSeparator(char c) {
    return c == '\\' || c == '/';
}
unsigned long processId() {
    return GetCurrentProcessId();
}
#else
constexpr char kSeparator = '/';
bool isSeparator(char c) {
    return c == '/';
}
unsigned long processId() {
    return static_cast<unsigned long>(::getpid());
}
#endif

#ifdef _WIN32
bool processRunning(unsigned long pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) {
        // Access denied means the process is there but not ours to look at.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}
#else
bool processRunning(unsigned long pid) {
    const auto id = static_cast<pid_t>(pid);
    if (id <= 0 || static_cast<unsigned long>(id) != pid) {
        return false;
    }
    return ::kill(id, 0) == 0 || errno == EPERM;
}
#endif

bool allDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id in a name temporaryName makes (".NAME.PID.tmp" or ".NAME.PID-N.tmp") for one of
// the program's files; nullopt for any other name.
std::optional<unsigned long> temporaryOwner(std::string_view name) {
    constexpr std::string_view kEnd = ".tmp";
    if (name.size() < 2 + kEnd.size() || name.front() != '.' ||
        name.substr(name.size() - kEnd.size()) != kEnd) {
        return std::nullopt;
    }
    std::string_view middle = name.substr(1, name.size() - 1 - kEnd.size());
    const std::size_t dot = middle.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    std::string_view base = middle.substr(0, dot);
    std::string_view id = middle.substr(dot + 1);
    const std::size_t dash = id.find('-');
    if (dash != std::string_view::npos) {
        if (!allDigits(id.substr(dash + 1))) {
            return std::nullopt;
        }
        id = id.substr(0, dash);
    }
    std::string lowered(base);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), asciiLower);
    if (!allDigits(id) || id.size() > 10 || lowered.find("tapvane.") == std::string::npos) {
        return std::nullopt;
    }
    return std::stoul(std::string(id));
}

// Never more than this many temporary names are tried beside one file; stale temporary files
// left by killed processes with the same id are skipped over, not reused.
constexpr unsigned kMaxAttempts = 100;

#ifndef _WIN32

// Makes a finished rename durable. Not every file system can sync a folder; the file itself is
// already on disk by then, so a failure here is not reported.
void syncFolder(const fs::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size(), std::size_t{1} << 30);
        const ssize_t written = ::write(fd, bytes.data(), chunk);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool replaceFile(const fs::path& target, std::string_view bytes) {
    const fs::path folder = target.parent_path();
    const std::string name = fromPath(target.filename());

    struct stat old {};
    const bool hadFile = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // A file nobody may write to is meant to stay as it is. The rename below would replace it
    // all the same (it only needs the folder to be writable), and so would any write by the
    // superuser, so the mode is checked here, as Windows checks its read-only attribute.
    if (hadFile && (old.st_mode & 0222) == 0) {
        return false;
    }

    fs::path temporary;
    int fd = -1;
    for (unsigned attempt = 0; attempt < kMaxAttempts && fd < 0; ++attempt) {
        temporary = folder / toPath(temporaryName(name, attempt));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }

    bool ok = !hadFile || ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && writeAll(fd, bytes);
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

#else  // _WIN32

bool writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

bool replaceFile(const fs::path& target, std::string_view bytes) {
    const fs::path folder = target.parent_path();
    const std::string name = fromPath(target.filename());

    // Attributes that describe the file rather than its content go over to the new one; a
    // read-only target makes the final move fail, as a plain write would.
    const DWORD oldAttributes = GetFileAttributesW(target.c_str());
    const DWORD keptAttributes =
        oldAttributes == INVALID_FILE_ATTRIBUTES
            ? 0
            : oldAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);

    fs::path temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < kMaxAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder / toPath(temporaryName(name, attempt));
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            return false;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }

    bool ok = writeAll(file, bytes);
    ok = ok && FlushFileBuffers(file) != 0;
    ok = (CloseHandle(file) != 0) && ok;
    if (ok && keptAttributes != 0) {
        ok = SetFileAttributesW(temporary.c_str(), keptAttributes) != 0;
    }
    ok = ok && MoveFileExW(temporary.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

#endif  // _WIN32

bool isHidden(const fs::directory_entry& entry, const std::string& name) {
    if (!name.empty() && name.front() == '.') {
        return true;
    }
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(entry.path().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
#else
    (void)entry;
    return false;
#endif
}

}  // namespace

fs::path toPath(const std::string& utf8) {
    try {
        return fs::path(std::u8string(utf8.begin(), utf8.end()));
    } catch (...) {
        // Only a conversion to wide characters can fail, on text that is not UTF-8.
        return fs::path();
    }
}

std::string fromPath(const fs::path& path) {
    try {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (...) {
        return std::string();
    }
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    if (isSeparator(folder.back())) {
        return folder + name;
    }
    return folder + kSeparator + name;
}

std::string resolveCase(const std::string& path) {
    try {
        const fs::path given = toPath(path);
        std::error_code ec;
#ifndef _WIN32
        // Anything but a clear "not found" (an entry there, or no way to tell) keeps the path.
        if (given.empty() || fs::symlink_status(given, ec).type() != fs::file_type::not_found) {
            return path;
        }
#endif
        const std::string wanted = fromPath(given.filename());
        if (wanted.empty()) {
            return path;
        }
        const fs::path folder = given.parent_path();
#ifdef _WIN32
        // The file system ignores letter case itself; what matters is the spelling on disk,
        // which a file replaced under another spelling would lose.
        if (wanted.find_first_of("*?") == std::string::npos) {
            WIN32_FIND_DATAW found;
            const HANDLE search = FindFirstFileW(given.c_str(), &found);
            if (search != INVALID_HANDLE_VALUE) {
                FindClose(search);
                const std::string onDisk = fromPath(fs::path(found.cFileName));
                return onDisk == wanted || onDisk.empty() ? path
                                                          : fromPath(folder / toPath(onDisk));
            }
        }
#endif
        std::string best;
        for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
             !ec && it != end; it.increment(ec)) {
            const std::string candidate = fromPath(it->path().filename());
            if (equalsIgnoringAsciiCase(candidate, wanted) && (best.empty() || candidate < best)) {
                best = candidate;
            }
        }
        return best.empty() ? path : fromPath(folder / toPath(best));
    } catch (...) {
        return path;
    }
}

std::optional<std::string> readFile(const std::string& path) {
    try {
        const fs::path file = toPath(resolveCase(path));
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            return std::nullopt;
        }
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        const std::uintmax_t expected = fs::file_size(file, ec);
        std::string bytes;
        if (!ec) {
            bytes.resize(static_cast<std::size_t>(expected));
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            bytes.resize(static_cast<std::size_t>(in.gcount()));
        }
        // The file may have grown since its size was taken.
        if (!in.eof()) {
            char buffer[1 << 16];
            while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
                bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
            }
        }
        if (in.bad()) {
            return std::nullopt;
        }
        return bytes;
    } catch (...) {
        return std::nullopt;
    }
}

bool writeFileAtomic(const std::string& path, std::string_view bytes) {
    try {
        fs::path target = toPath(resolveCase(path));
        if (target.filename().empty()) {
            return false;
        }
        std::error_code ec;
        // Through a symbolic link the file it names is replaced, as a plain write would do,
        // rather than the link.
        if (fs::is_symlink(target, ec)) {
            const fs::path linked = fs::weakly_canonical(target, ec);
            if (!ec) {
                target = linked;
            }
        }
        return replaceFile(target, bytes);
    } catch (...) {
        return false;
    }
}

std::string temporaryName(const std::string& name, unsigned attempt) {
    std::string temporary = "." + name + "." + std::to_string(processId());
    if (attempt > 0) {
        temporary += "-" + std::to_string(attempt);
    }
    return temporary + ".tmp";
}

int removeStaleTemporaries(const std::string& folder) {
    int removed = 0;
    try {
        std::error_code ec;
        for (fs::directory_iterator it(toPath(folder), ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::optional<unsigned long> owner =
                temporaryOwner(fromPath(it->path().filename()));
            if (!owner || *owner == processId() || processRunning(*owner)) {
                continue;
            }
            std::error_code removeError;
            if (it->is_regular_file(removeError) && fs::remove(it->path(), removeError)) {
                ++removed;
            }
        }
    } catch (...) {
    }
    return removed;
}

bool copyFileAtomic(const std::string& from, const std::string& to) {
    const std::optional<std::string> bytes = readFile(from);
    return bytes.has_value() && writeFileAtomic(to, *bytes);
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(toPath(resolveCase(path)), ec);
}

bool removeFile(const std::string& path) {
    const fs::path file = toPath(resolveCase(path));
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(file, ec);
    if (ec || fs::is_directory(status)) {
        return false;
    }
    return fs::remove(file, ec) && !ec;
}

std::vector<std::string> listFiles(const std::string& folder) {
    std::vector<std::string> names;
    try {
        std::error_code ec;
        for (fs::directory_iterator it(toPath(resolveCase(folder)), ec), end; !ec && it != end;
             it.increment(ec)) {
            std::string name = fromPath(it->path().filename());
            std::error_code typeError;
            if (!isHidden(*it, name) && it->is_regular_file(typeError)) {
                names.push_back(std::move(name));
            }
        }
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            const int folded = compareIgnoringAsciiCase(a, b);
            return folded != 0 ? folded < 0 : a < b;
        });
    } catch (...) {
        names.clear();
    }
    return names;
}

std::string executableFolder() {
    try {
#ifdef _WIN32
        std::wstring buffer(MAX_PATH, L'\0');
        for (;;) {
            const DWORD size = static_cast<DWORD>(buffer.size());
            const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
            if (length == 0) {
                break;
            }
            if (length < size) {
                buffer.resize(length);
                return fromPath(fs::path(buffer).parent_path());
            }
            buffer.resize(buffer.size() * 2);
        }
#else
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        if (!ec && self.has_parent_path()) {
            return fromPath(self.parent_path());
        }
#endif
        // No way to find the executable: the working folder is the best remaining guess.
        std::error_code cwdError;
        const fs::path current = fs::current_path(cwdError);
        return cwdError ? std::string(".") : fromPath(current);
    } catch (...) {
        return ".";
    }
}

}  // namespace tapvane::storage
