#include "storage/files_platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "storage/files.h"

namespace tapvane::storage::detail {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

char pathSeparator() {
    return '/';
}

bool isPathSeparator(char c) {
    return c == '/';
}

unsigned long processId() {
    return static_cast<unsigned long>(::getpid());
}

bool processRunning(unsigned long pid) {
    const auto id = static_cast<pid_t>(pid);
    if (id <= 0 || static_cast<unsigned long>(id) != pid) {
        return false;
    }
    return ::kill(id, 0) == 0 || errno == EPERM;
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

FileRead readWholeFile(const fs::path& file) {
    const auto failure = [](int error) {
        FileRead r;
        r.problem = error == ENOENT || error == ENOTDIR ? ReadProblem::Missing
                    : error == EACCES || error == EPERM ? ReadProblem::Denied
                    : error == EISDIR                   ? ReadProblem::NotAFile
                                                        : ReadProblem::Failed;
        r.reason = std::generic_category().message(error);
        return r;
    };
    // Without blocking: a FIFO put in the file's place since it was looked at is not waited on.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return failure(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {std::nullopt, ReadProblem::NotAFile, {}};
    }
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // The file may have grown since its size was taken.
            bytes.resize(bytes.size() + (std::size_t{1} << 16));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            return failure(error);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(filled);
    return {std::move(bytes), ReadProblem::NoProblem, {}};
}

std::optional<std::string> resolveCaseDirectly(const fs::path& given, const std::string& path) {
    std::error_code ec;
    // Anything but a clear "not found" (an entry there, or no way to tell) keeps the path.
    if (given.empty() || fs::symlink_status(given, ec).type() != fs::file_type::not_found) {
        return path;
    }
    return std::nullopt;
}

bool hiddenByAttributes(const fs::directory_entry& entry) {
    (void)entry;
    return false;
}

std::optional<std::string> runningExecutableFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && self.has_parent_path()) {
        return fromPath(self.parent_path());
    }
    return std::nullopt;
}

}  // namespace tapvane::storage::detail
