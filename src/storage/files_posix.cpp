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

WriteTarget resolveWriteTarget(const fs::path& given) {
    fs::path path = given;
    // As many links in a row as the system follows.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat entry {};
        if (::lstat(path.c_str(), &entry) != 0) {
            return errno == ENOENT ? WriteTarget{path, WriteOutcome::Written}
                                   : WriteTarget{path, WriteOutcome::Failed};
        }
        if (S_ISLNK(entry.st_mode)) {
            // The rule of the system's protected symbolic links: in a sticky folder anyone may
            // write to, a link is followed only when its owner is the follower or the folder's
            // owner. The rename below does not follow links, so the system would never apply
            // the rule itself.
            const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
            struct stat dir {};
            if (::stat(folder.c_str(), &dir) != 0) {
                return {path, WriteOutcome::Failed};
            }
            if ((dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH) &&
                entry.st_uid != ::geteuid() && entry.st_uid != dir.st_uid) {
                return {path, WriteOutcome::UnsafeLink};
            }
            std::error_code ec;
            const fs::path linked = fs::read_symlink(path, ec);
            if (ec) {
                return {path, WriteOutcome::Failed};
            }
            path = linked.is_absolute() ? linked : folder / linked;
            continue;
        }
        if (!S_ISREG(entry.st_mode)) {
            return {path, WriteOutcome::NotRegularFile};
        }
        // A file nobody may write to is meant to stay as it is. The rename would replace it all
        // the same (it only needs the folder to be writable), and so would any write by the
        // superuser, so the mode is checked here, as Windows checks its read-only attribute.
        if ((entry.st_mode & 0222) == 0) {
            return {path, WriteOutcome::Failed};
        }
        return {path, WriteOutcome::Written, true, entry.st_mode & 07777};
    }
    return {path, WriteOutcome::Failed};
}

std::optional<unsigned long> keptFrom(const fs::path& source) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return st.st_mode & 0777;
}

std::optional<fs::path> writeTemporary(const fs::path& target, std::string_view bytes,
                                       std::optional<unsigned long> keep) {
    const fs::path folder = target.parent_path();
    const std::string name = fromPath(target.filename());
    fs::path temporary;
    int fd = -1;
    for (unsigned attempt = 0; attempt < kMaxAttempts && fd < 0; ++attempt) {
        temporary = folder / toPath(temporaryName(name, attempt));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return std::nullopt;
        }
    }
    if (fd < 0) {
        return std::nullopt;
    }
    // The mode is set before any byte is written, so a private file is never readable by others.
    bool ok = !keep || ::fchmod(fd, static_cast<mode_t>(*keep)) == 0;
    ok = ok && writeAll(fd, bytes);
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    return temporary;
}

bool commitTemporary(const fs::path& temporary, const fs::path& target) {
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return false;
    }
    syncFolder(target.parent_path());
    return true;
}

void removeMade(const fs::path& file) {
    ::unlink(file.c_str());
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
