/*
 * Reads, replaces, copies, lists and deletes files whose paths are UTF-8 strings. Reading and
 * writing first pass a path through resolveCase(), which finds an existing name spelled in other
 * letter case. File contents are written by replaceFilesTogether(): it checks every target, puts
 * the new bytes in temporaries, and only then commits them one after another, undoing the earlier
 * ones when a later one fails. Temporaries carry the process id in their name, which lets
 * removeStaleTemporaries() tell leftovers of ended processes from files still in use.
 */
#include "storage/files.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <system_error>

#include "model/ascii.h"
#include "storage/files_platform.h"

namespace tapvane::storage {

namespace fs = std::filesystem;

namespace {

bool allDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id in a name temporaryName makes (".NAME.PID.tmp" or ".NAME.PID-N.tmp") for one of
// the program's files; nullopt for any other name.
std::optional<unsigned long> temporaryOwner(std::string_view name) {
    // For ".tapvane.ini.1234-2.tmp" the middle is "tapvane.ini.1234-2"; its last dot splits off
    // "1234-2", and the part before the dash is the id, 1234. The parsing mirrors temporaryName(),
    // so a change to the pattern has to be made in both.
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
    // Requiring "tapvane." in the name, in any letter case, keeps the cleanup away from other
    // programs' temporaries that happen to follow the same pattern. An empty id fails allDigits().
    if (!allDigits(id) || id.size() > 10 || lowered.find("tapvane.") == std::string::npos) {
        return std::nullopt;
    }
    return std::stoul(std::string(id));
}

bool isHidden(const fs::directory_entry& entry, const std::string& name) {
    if (!name.empty() && name.front() == '.') {
        return true;
    }
    return detail::hiddenByAttributes(entry);
}

}  // namespace

fs::path toPath(const std::string& utf8) {
    try {
        // The char8_t string makes the path read as UTF-8 on every platform; Windows would take a
        // plain char string in its ANSI code page. The empty path returned on failure has no file
        // name, which the writing functions refuse.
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
    // Adding a separator to an empty folder would turn "a.ini" into "/a.ini", a path from the
    // root.
    if (folder.empty()) {
        return name;
    }
    if (detail::isPathSeparator(folder.back())) {
        return folder + name;
    }
    return folder + detail::pathSeparator() + name;
}

std::string resolveCase(const std::string& path) {
    try {
        const fs::path given = toPath(path);
        if (std::optional<std::string> settled = detail::resolveCaseDirectly(given, path)) {
            return *settled;
        }
        const std::string wanted = fromPath(given.filename());
        if (wanted.empty()) {
            return path;
        }
        // Only the last part of the path is matched against the disk; the folder is used in the
        // spelling given.
        const fs::path folder = given.parent_path();
        std::error_code ec;
        std::string best;
        for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
             !ec && it != end; it.increment(ec)) {
            const std::string candidate = fromPath(it->path().filename());
            // Several names may differ only in case. Taking the smallest makes the choice
            // independent of the order the folder is listed in: of "config.ini" and "CONFIG.INI",
            // the latter wins, since capitals sort first.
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
    return readFileChecked(path).bytes;
}

FileRead readFileChecked(const std::string& path) {
    try {
        const fs::path file = toPath(resolveCase(path));
        std::error_code ec;
        const fs::file_status status = fs::status(file, ec);
        // fs::status() follows links, so a link whose target is gone counts as missing. A lookup
        // that failed also lands here, and the error code tells the two apart: keepCopy() creates
        // a file only on Missing, so a denied lookup must not pass for an absent file.
        if (!fs::exists(status)) {
            // A folder on the way that may not be looked into hides what is there.
            FileRead missing{std::nullopt, ReadProblem::Missing, {}};
            if (ec && ec != std::errc::no_such_file_or_directory &&
                ec != std::errc::not_a_directory) {
                missing.problem =
                    ec == std::errc::permission_denied ? ReadProblem::Denied : ReadProblem::Failed;
                missing.reason = ec.message();
            }
            return missing;
        }
        if (!fs::is_regular_file(status)) {
            return {std::nullopt, ReadProblem::NotAFile, {}};
        }
        // A link another user planted in a shared folder is not read through either, as the
        // system's protection of such links would refuse it: what it names is someone's file.
        if (detail::resolveWriteTarget(file).outcome == WriteOutcome::UnsafeLink) {
            return {std::nullopt, ReadProblem::Denied,
                    "共享文件夹中由其他用户放置的符号链接，为安全起见程序不会跟随它"};
        }
        return detail::readWholeFile(file);
    } catch (...) {
        return {std::nullopt, ReadProblem::Failed, {}};
    }
}

WriteResult replaceFilesTogether(const std::vector<FileWrite>& writes) {
    struct Step {
        const FileWrite* write;
        detail::WriteTarget target;
        std::optional<fs::path> fresh;    // the new bytes, waiting beside the target
        std::optional<fs::path> restore;  // the old bytes, to put back
        bool committed = false;
    };
    // Declared outside the try block so that the handler can still undo what was done. The steps
    // point into `writes`, which outlives them.
    std::vector<Step> steps;
    // Takes every step back to where it began. With A and B both existing and B's commit failing,
    // A gets its old bytes from `restore`, while B, never touched, only loses its two temporaries.
    const auto undo = [&steps](const FileWrite& at) {
        for (Step& s : steps) {
            if (s.committed && !s.restore) {
                detail::removeMade(s.target.path);  // it was not there before
            }
            // A put-back that fails leaves the old bytes in their temporary file rather than
            // nowhere.
            if (s.committed && s.restore && detail::commitTemporary(*s.restore, s.target.path)) {
                s.restore.reset();
            } else if (s.restore && !s.committed) {
                detail::removeMade(*s.restore);
            }
            if (s.fresh) {
                detail::removeMade(*s.fresh);
            }
        }
        return WriteResult{WriteOutcome::Failed, at.path};
    };
    try {
        // Every name is checked before anything is written.
        for (const FileWrite& w : writes) {
            const fs::path given = toPath(resolveCase(w.path));
            if (given.filename().empty()) {
                return {WriteOutcome::Failed, w.path};
            }
            detail::WriteTarget target = detail::resolveWriteTarget(given);
            // Returning without undo is enough here, as no temporary exists yet.
            if (target.outcome != WriteOutcome::Written) {
                return {target.outcome, w.path};
            }
            steps.push_back(Step{&w, std::move(target), std::nullopt, std::nullopt, false});
        }
        for (Step& s : steps) {
            // An existing target passes on its own value; a new file takes it from `modeFrom` if
            // that is given, and otherwise has none.
            const std::optional<unsigned long> keep =
                s.target.exists ? std::optional<unsigned long>(s.target.keep)
                : s.write->modeFrom.empty()
                    ? std::nullopt
                    : detail::keptFrom(toPath(resolveCase(s.write->modeFrom)));
            // A single file needs no saved bytes: if its only commit fails, no other file has been
            // changed that would have to be put back.
            if (s.target.exists && steps.size() > 1) {
                const std::optional<std::string> old = readFile(fromPath(s.target.path));
                if (!old || !(s.restore = detail::writeTemporary(s.target.path, *old, keep))) {
                    return undo(*s.write);
                }
            }
            if (!(s.fresh = detail::writeTemporary(s.target.path, s.write->bytes, keep))) {
                return undo(*s.write);
            }
        }
        // Commits start only when all temporaries are written, so a full disk, for instance, shows
        // up before any target has changed.
        for (Step& s : steps) {
            if (!detail::commitTemporary(*s.fresh, s.target.path)) {
                return undo(*s.write);
            }
            // The temporary is used up by the commit. Clearing `fresh` and setting `committed`
            // makes a later undo put the target back instead of removing a temporary.
            s.fresh.reset();
            s.committed = true;
        }
        // The old bytes may go only now that no commit can fail any more.
        for (Step& s : steps) {
            if (s.restore) {
                detail::removeMade(*s.restore);
            }
        }
        return {WriteOutcome::Written, {}};
    } catch (...) {
        return undo(writes.empty() ? FileWrite{} : writes.front());
    }
}

std::string refusalText(WriteOutcome outcome) {
    // Both texts lack a subject, so they read as the continuation of a file name. Written and
    // Failed give an empty string.
    switch (outcome) {
        case WriteOutcome::NotRegularFile:
            return "不是普通文件（而是文件夹、管道、设备，或指向它们的链接），程序不会替换它";
        case WriteOutcome::UnsafeLink:
            return "是共享文件夹中由其他用户放置的符号链接，为安全起见程序不会跟随它写入；"
                   "请删除这个链接";
        case WriteOutcome::Written:
        case WriteOutcome::Failed:
            break;
    }
    return {};
}

std::string fileNameOf(const std::string& path) {
    return fromPath(toPath(path).filename());
}

bool writeFileAtomic(const std::string& path, std::string_view bytes,
                     const std::string& modeFrom) {
    return replaceFilesTogether({{path, bytes, modeFrom}}).ok();
}

WriteOutcome checkWritable(const std::string& path) {
    try {
        const fs::path given = toPath(resolveCase(path));
        if (given.filename().empty()) {
            return WriteOutcome::Failed;
        }
        const detail::WriteTarget target = detail::resolveWriteTarget(given);
        if (target.outcome != WriteOutcome::Written) {
            return target.outcome;
        }
        // Actually creating an empty temporary tests whether a replacement could be prepared
        // there, without touching the target itself.
        const std::optional<fs::path> probe =
            detail::writeTemporary(target.path, {}, std::nullopt);
        if (!probe) {
            return WriteOutcome::Failed;
        }
        detail::removeMade(*probe);
        return WriteOutcome::Written;
    } catch (...) {
        return WriteOutcome::Failed;
    }
}

std::string temporaryName(const std::string& name, unsigned attempt) {
    // Process 1234 gets ".tapvane.ini.1234.tmp" at attempt 0 and ".tapvane.ini.1234-2.tmp" at
    // attempt 2. The leading dot also keeps these files out of listFiles().
    std::string temporary = "." + name + "." + std::to_string(detail::processId());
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
            // Files of this process or of another running one may be in the middle of a write. If
            // an old id has been reused by some other process, the leftover simply stays until a
            // later call.
            if (!owner || *owner == detail::processId() || detail::processRunning(*owner)) {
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
    // Naming the source as `modeFrom` matters only when `to` does not exist yet; an existing file
    // keeps its own value.
    return bytes.has_value() && writeFileAtomic(to, *bytes, from);
}

KeptCopy keepCopy(const std::string& path, const std::string& bytes) {
    // The names tried are "x.bak", "x.1.bak" and so on to "x.99.bak". A copy that already holds
    // the same bytes is returned with false, so repeated calls do not pile up copies. When all
    // hundred names are taken, the result is empty.
    for (int n = 0; n < 100; ++n) {
        const std::string name = n == 0 ? path + ".bak" : path + "." + std::to_string(n) + ".bak";
        const FileRead existing = readFileChecked(name);
        if (existing.bytes && *existing.bytes == bytes) {
            return {name, false};
        }
        try {
            std::error_code linkError;
            // Reading follows links and reports a dangling one as missing. symlink_status() sees
            // the link itself, so the stream below does not create a file through it.
            if (existing.problem != ReadProblem::Missing ||
                fs::symlink_status(toPath(name), linkError).type() != fs::file_type::not_found) {
                continue;  // another copy, or something else: never overwritten
            }
            // The copy is made as an empty file with the source's permission bits first, so
            // the bytes never lie in a file others may read when the source kept them out.
            std::error_code ec;
            const fs::path copy = toPath(name);
            const fs::perms perms = fs::status(toPath(resolveCase(path)), ec).permissions();
            {
                std::ofstream create(copy, std::ios::binary);
                if (!create) {
                    return {};
                }
            }
            // A read-only source, say 0444, gives the copy 0644 while the bytes are written; the
            // bits go back to 0444 afterwards.
            if (!ec) {
                fs::permissions(copy, perms | fs::perms::owner_write, ec);
            }
            if (!writeFileAtomic(name, bytes)) {
                // Without this, the empty placeholder would stay behind and occupy a backup name.
                fs::remove(copy, ec);
                return {};
            }
            if (!ec && (perms & fs::perms::owner_write) == fs::perms::none) {
                fs::permissions(copy, perms, ec);
            }
            return {name, true};
        } catch (...) {
            return {};
        }
    }
    return {};
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(toPath(resolveCase(path)), ec);
}

bool removeFile(const std::string& path) {
    const fs::path file = toPath(resolveCase(path));
    std::error_code ec;
    // symlink_status() does not follow links, so a link is removed itself, even one that leads to
    // a folder. Real folders are refused because fs::remove() would delete an empty one. A missing
    // file gives false.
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
            // Names equal but for case are ordered by their bytes, which keeps the result the same
            // however the folder lists them: "a.ini", "B.ini", "A.ini" become "A.ini", "a.ini",
            // "B.ini".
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
        if (std::optional<std::string> folder = detail::runningExecutableFolder()) {
            return *folder;
        }
        // No way to find the executable: the working folder is the best remaining guess.
        std::error_code cwdError;
        const fs::path current = fs::current_path(cwdError);
        return cwdError ? std::string(".") : fromPath(current);
    } catch (...) {
        return ".";
    }
}

}  // namespace tapvane::storage
