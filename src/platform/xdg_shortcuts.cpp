#include "platform/xdg_shortcuts.h"

#include <cstdlib>
#include <filesystem>

#include "model/utf8.h"
#include "storage/files.h"

namespace tapvane::platform {

namespace {

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// Whether `s` can be a desktop entry's value at all: UTF-8, and no control character but the
// tab and the line breaks, which have escapes.
bool representable(const std::string& s) {
    if (!decodeUtf8(s)) {
        return false;
    }
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F) {
            return false;
        }
    }
    return true;
}

// A string value: backslashes, tabs and line breaks escaped, so the value stays on its line and
// reads back as it was; blanks at either end escaped too, since a reader strips them.
std::string stringValue(const std::string& s) {
    std::string out;
    const std::size_t first = s.find_first_not_of(' ');
    const std::size_t last = s.find_last_not_of(' ');
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == ' ' && (first == std::string::npos || i < first || i > last)) {
            out += "\\s";
        } else {
            out += c;
        }
    }
    return out;
}

// The Exec key's command: the program as one quoted argument, in which ", `, $ and \ take a
// backslash and "%" is doubled (it starts a field code); the command is then a string value
// with its own escapes. GLib looks the program up before it turns "%%" back into "%", and so
// finds no program whose path holds a "%": such a path is started through env, which GLib
// finds, and which gets the path after the field codes are expanded.
std::string execValue(const std::string& path) {
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    quoted += '"';
    if (path.find('%') != std::string::npos) {
        quoted = "env " + quoted;
    }
    return stringValue(quoted);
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

std::optional<std::string> desktopEntryText(const std::string& name, const std::string& target,
                                            const std::string& icon) {
    if (!representable(name) || !representable(target) || !representable(icon)) {
        return std::nullopt;
    }
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += "Name=" + stringValue(name) + "\n";
    text += "Exec=" + execValue(target) + "\n";
    text += "Path=" + stringValue(parentOf(target)) + "\n";
    if (!icon.empty()) {
        text += "Icon=" + stringValue(icon) + "\n";
    }
    text += "Terminal=false\n";
    text += "Categories=Utility;\n";
    return text;
}

ShortcutResult writeDesktopEntry(const std::string& folder, const std::string& name,
                                 const std::string& target, const std::string& icon) {
    const std::optional<std::string> text = desktopEntryText(name, target, icon);
    if (!text) {
        return ShortcutResult::PathUnsafe;
    }
    std::error_code ec;
    std::filesystem::create_directories(storage::toPath(folder), ec);
    const std::string path = storage::joinPath(folder, name + ".desktop");
    if (!storage::writeFileAtomic(path, *text)) {
        return ShortcutResult::Failed;
    }
    namespace fs = std::filesystem;
    fs::permissions(storage::toPath(path),
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    return ShortcutResult::Made;
}

}  // namespace tapvane::platform
