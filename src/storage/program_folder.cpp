/*
 * Builds the paths of the program's data, scheme and help files and decides which folder holds the
 * data. chooseProgramFolder prefers the executable's own folder; with an installed layout, or when
 * that folder is not writable, it turns to the per-user folder passed in, which userDataFolder
 * derives from the environment. A per-user folder that cannot be used is still returned, with a
 * message for the user in `problem`, so callers need to look at that field.
 */
#include "storage/program_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "storage/files.h"
#include "storage/program_folder_platform.h"

namespace tapvane::storage {

namespace fs = std::filesystem;

ProgramFolder ProgramFolder::ofExecutable() {
    return ProgramFolder(executableFolder());
}

std::string ProgramFolder::path(std::string_view fileName) const {
    return joinPath(dir_, std::string(fileName));
}

std::string ProgramFolder::schemeIni(std::string_view name) const {
    return path(std::string(name) + std::string(kSchemeIniSuffix));
}

std::string ProgramFolder::schemeTxt(std::string_view name) const {
    return path(std::string(name) + std::string(kSchemeTxtSuffix));
}

std::string ProgramFolder::helpPath(std::string_view fileName) const {
    return joinPath(helpDir_, std::string(fileName));
}

namespace {

bool isAbsolute(std::string_view dir) {
    return !dir.empty() && toPath(std::string(dir)).is_absolute();
}

// The error_code overload makes a missing or unreachable path read as false instead of throwing.
bool isFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The reason in the words of the program's other messages.
std::string reasonText(const std::error_code& ec) {
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
        ec == std::errc::read_only_file_system) {
        return "没有写入权限";
    }
    if (ec == std::errc::not_a_directory || ec == std::errc::file_exists) {
        return "该位置已经有一个同名的文件";
    }
    if (ec == std::errc::no_space_on_device) {
        return "磁盘空间不足";
    }
    return ec.message();
}

std::string problemText(const std::string& folder, const std::string& reason) {
    return "无法使用数据文件夹“" + folder + "”：" + reason +
           "。\r\n位置列表和设置只保存在内存中，退出程序后不会保留。";
}

}  // namespace

std::string userDataFolder(std::string_view xdgDataHome, std::string_view home) {
    // A relative value is passed over just like an empty one, so the choice falls through to
    // `home`, and to an empty result when that is not absolute either.
    if (isAbsolute(xdgDataHome)) {
        return joinPath(std::string(xdgDataHome), std::string(kUserDataFolderName));
    }
    if (isAbsolute(home)) {
        return joinPath(joinPath(joinPath(std::string(home), ".local"), "share"),
                        std::string(kUserDataFolderName));
    }
    return {};
}

std::string userDataFolderFromEnvironment() {
    // getenv gives null for an unset variable, and a string_view must not be built from null,
    // hence the empty strings below.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    return userDataFolder(xdg ? xdg : "", home ? home : "");
}

bool folderIsWritable(const std::string& dir) {
    return isFolder(toPath(dir)) && detail::mayCreateFilesIn(dir);
}

FolderChoice chooseProgramFolder(const std::string& executableDir, const std::string& userDataDir) {
    const fs::path installedData =
        (toPath(executableDir) / toPath(std::string(kInstalledDataFolder))).lexically_normal();
    // The last component must be exactly "bin": "/usr/bin" passes, "/usr/bin/" does not, as its
    // filename is empty.
    const bool hasInstalledData =
        toPath(executableDir).lexically_normal().filename() == "bin" && isFolder(installedData);
    // An installed layout skips this branch even when its folder is writable, for instance when
    // run as root.
    if (!hasInstalledData && folderIsWritable(executableDir)) {
        return {ProgramFolder(executableDir), false, {}};
    }

    const std::string helpDir = hasInstalledData ? fromPath(installedData) : executableDir;
    FolderChoice choice{ProgramFolder(userDataDir, helpDir), true, {}};
    if (userDataDir.empty()) {
        choice.problem = problemText("~/.local/share/" + std::string(kUserDataFolderName),
                                     "没有找到用户的主文件夹（HOME）");
        return choice;
    }
    std::error_code ec;
    const fs::path data = toPath(userDataDir);
    // True only when the folder was created just now, so an existing one keeps its permissions.
    if (fs::create_directories(data, ec)) {
        // Only its owner reads a new data folder, as with the user's other data.
        fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace, ec);
        // Failing to narrow the permissions is not a reason to give up the folder; left set, `ec`
        // would be reported as a problem below.
        ec.clear();
    }
    if (ec) {
        choice.problem = problemText(userDataDir, reasonText(ec));
    } else if (!isFolder(data)) {
        choice.problem =
            problemText(userDataDir, reasonText(std::make_error_code(std::errc::not_a_directory)));
    } else if (!folderIsWritable(userDataDir)) {
        choice.problem = problemText(
            userDataDir, reasonText(std::make_error_code(std::errc::permission_denied)));
    }
    return choice;
}

}  // namespace tapvane::storage
