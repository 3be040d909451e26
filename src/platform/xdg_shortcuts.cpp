#include "platform/xdg_shortcuts.h"

#include <cstdlib>
#include <filesystem>

#include "storage/files.h"

namespace tapvane::platform {

namespace {

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// A value of the Exec key: the program as one quoted argument. Inside the quotes ", `, $ and
// \ are escaped with a backslash, "%" is doubled for field codes, and then every backslash is
// escaped once more because the key's value is itself a string with escapes.
std::string execArgument(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') {
            value += '\\';
        }
        value += c;
    }
    return value;
}

// Other keys are plain strings; line breaks would end the entry, so they are escaped.
std::string plainValue(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

std::string parentOf(const std::string& path) {
    return storage::fromPath(storage::toPath(path).parent_path());
}

}  // namespace

std::string XdgPlaces::configDir() const {
    return configHome.empty() ? storage::joinPath(home, ".config") : configHome;
}

std::string XdgPlaces::desktopDir() const {
    // user-dirs.dirs holds lines like XDG_DESKTOP_DIR="$HOME/桌面".
    const auto text = storage::readFile(storage::joinPath(configDir(), "user-dirs.dirs"));
    if (text) {
        const std::string key = "XDG_DESKTOP_DIR=\"";
        std::size_t pos = 0;
        while ((pos = text->find(key, pos)) != std::string::npos) {
            if (pos == 0 || (*text)[pos - 1] == '\n') {
                const std::size_t start = pos + key.size();
                const std::size_t end = text->find('"', start);
                if (end != std::string::npos) {
                    std::string dir = text->substr(start, end - start);
                    if (dir.rfind("$HOME", 0) == 0) {
                        dir = home + dir.substr(5);
                    }
                    if (!dir.empty() && dir.front() == '/') {
                        return dir;
                    }
                }
            }
            pos += key.size();
        }
    }
    return storage::joinPath(home, "Desktop");
}

std::string XdgPlaces::autostartDir() const {
    return storage::joinPath(configDir(), "autostart");
}

XdgPlaces XdgPlaces::fromEnvironment() {
    XdgPlaces p;
    p.home = envOr("HOME", "/tmp");
    p.configHome = envOr("XDG_CONFIG_HOME", "");
    return p;
}

std::string desktopEntryText(const std::string& name, const std::string& target,
                             const std::string& icon) {
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += "Name=" + plainValue(name) + "\n";
    text += "Exec=" + execArgument(target) + "\n";
    text += "Path=" + plainValue(parentOf(target)) + "\n";
    if (!icon.empty()) {
        text += "Icon=" + plainValue(icon) + "\n";
    }
    text += "Terminal=false\n";
    text += "Categories=Utility;\n";
    return text;
}

bool writeDesktopEntry(const std::string& folder, const std::string& name,
                       const std::string& target, const std::string& icon) {
    std::error_code ec;
    std::filesystem::create_directories(storage::toPath(folder), ec);
    const std::string path = storage::joinPath(folder, name + ".desktop");
    if (!storage::writeFileAtomic(path, desktopEntryText(name, target, icon))) {
        return false;
    }
    namespace fs = std::filesystem;
    fs::permissions(storage::toPath(path),
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    return true;
}

}  // namespace tapvane::platform
