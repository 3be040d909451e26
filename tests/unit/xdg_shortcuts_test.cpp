/*
 * Tests where desktop entries go, what text they hold and how they are written to disk. The text
 * is not compared with a fixed string: GLib, loaded at run time, parses it and splits its Exec
 * value, and the results must equal the paths that went in. Paths no entry can hold must be
 * refused with no file left behind. The file tests each work in a temporary folder of their own,
 * and the GLib test is skipped where the library cannot be loaded.
 */
#include "platform/xdg_shortcuts.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

// Desktop entries are for freedesktop.org desktops; Windows gets shell links instead.
#ifndef _WIN32

#include <dlfcn.h>

using namespace tapvane::platform;

TEST(XdgShortcuts, PlacesFollowTheUsersFolders) {
    tapvane::test::TempFolder tmp;
    // The second member is the configuration folder; left empty, it falls back to .config under
    // the home folder.
    XdgPlaces p{tmp.root(), ""};
    EXPECT_EQ(p.desktopDir(), tmp.root() + "/Desktop");
    EXPECT_EQ(p.autostartDir(), tmp.root() + "/.config/autostart");
    // The file has a comment line and another folder's key before the wanted one, so the reader
    // must pick the line by its key and put the home folder in place of $HOME.
    tmp.write(".config/user-dirs.dirs",
              "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"
              "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    // The same object gives a new answer once the file exists, so desktopDir() must look at the
    // file on each call and not keep its first result.
    EXPECT_EQ(p.desktopDir(), tmp.root() + "/桌面");
    XdgPlaces q{tmp.root(), tmp.root() + "/cfg"};
    EXPECT_EQ(q.autostartDir(), tmp.root() + "/cfg/autostart");
}

// GLib's own key-file parser and shell-word splitting, the ones a GNOME or Xfce desktop reads
// entries with, reached through the library the desktop has installed.
class GLib {
  public:
    // The signatures below are written by hand because no GLib header is included. They must match
    // the library's C types, with int standing for gboolean and for the flags enum; the compiler
    // cannot check the casts.
    GLib() : lib_(dlopen("libglib-2.0.so.0", RTLD_NOW)) {
        if (lib_ != nullptr) {
            // dlsym gives null for a name it does not find, and loaded() turns that into a skipped
            // test instead of a call through a null pointer.
            new_ = reinterpret_cast<void* (*)()>(dlsym(lib_, "g_key_file_new"));
            load_ = reinterpret_cast<int (*)(void*, const char*, std::size_t, int, void**)>(
                dlsym(lib_, "g_key_file_load_from_data"));
            get_ = reinterpret_cast<char* (*)(void*, const char*, const char*, void**)>(
                dlsym(lib_, "g_key_file_get_string"));
            keys_ = reinterpret_cast<char** (*)(void*, const char*, std::size_t*, void**)>(
                dlsym(lib_, "g_key_file_get_keys"));
            groups_ = reinterpret_cast<char** (*)(void*, std::size_t*)>(
                dlsym(lib_, "g_key_file_get_groups"));
            unref_ = reinterpret_cast<void (*)(void*)>(dlsym(lib_, "g_key_file_free"));
            split_ = reinterpret_cast<int (*)(const char*, int*, char***, void**)>(
                dlsym(lib_, "g_shell_parse_argv"));
            free_ = reinterpret_cast<void (*)(void*)>(dlsym(lib_, "g_free"));
            freev_ = reinterpret_cast<void (*)(char**)>(dlsym(lib_, "g_strfreev"));
        }
    }
    ~GLib() {
        if (lib_ != nullptr) {
            dlclose(lib_);
        }
    }
    // Must be true before parse() or command() is called, as both use the pointers unchecked. It
    // is also false when the library did not open, since the pointers then keep their null
    // defaults.
    bool loaded() const {
        return new_ && load_ && get_ && keys_ && groups_ && unref_ && split_ && free_ && freev_;
    }

    // The entry as GLib reads it: group/key -> value; nothing when GLib refuses the file.
    std::optional<std::map<std::string, std::string>> parse(const std::string& text) {
        // Walks every group and key GLib found and copies the values into the map. The key file,
        // the two name lists and each value are separate allocations, so each is given back with
        // its own call.
        void* file = new_();
        std::optional<std::map<std::string, std::string>> out;
        if (load_(file, text.data(), text.size(), 0, nullptr)) {
            out.emplace();
            std::size_t ngroups = 0;
            char** groups = groups_(file, &ngroups);
            for (std::size_t g = 0; g < ngroups; ++g) {
                std::size_t nkeys = 0;
                char** keys = keys_(file, groups[g], &nkeys, nullptr);
                for (std::size_t k = 0; k < nkeys; ++k) {
                    // GLib undoes the escapes here, so \s comes back as a space and \n as a line
                    // feed. Null means it could not read the value; "<bad>" then makes the
                    // comparison in the test fail visibly.
                    char* value = get_(file, groups[g], keys[k], nullptr);
                    (*out)[std::string(groups[g]) + "/" + keys[k]] = value ? value : "<bad>";
                    // The map holds its own copy by now, and g_free accepts null.
                    free_(value);
                }
                freev_(keys);
            }
            freev_(groups);
        }
        unref_(file);
        return out;
    }

    // The program and its arguments an Exec value starts, as GLib's launcher makes them: the
    // field code "%%" becomes "%", then the command is split into words.
    std::vector<std::string> command(const std::string& exec) {
        std::string expanded;
        for (std::size_t i = 0; i < exec.size(); ++i) {
            // The first % of a pair is kept and the second skipped: "50%%/x" becomes "50%/x", and
            // "%%u" becomes "%u". A single % is copied as it stands.
            expanded += exec[i];
            if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
                ++i;
            }
        }
        int argc = 0;
        char** argv = nullptr;
        std::vector<std::string> out;
        // When GLib cannot split the text, for example at an unclosed quote, the result stays
        // empty and the comparison in the test fails.
        if (split_(expanded.c_str(), &argc, &argv, nullptr)) {
            out.assign(argv, argv + argc);
            freev_(argv);
        }
        return out;
    }

  private:
    void* lib_;
    void* (*new_)() = nullptr;
    int (*load_)(void*, const char*, std::size_t, int, void**) = nullptr;
    char* (*get_)(void*, const char*, const char*, void**) = nullptr;
    char** (*keys_)(void*, const char*, std::size_t*, void**) = nullptr;
    char** (*groups_)(void*, std::size_t*) = nullptr;
    void (*unref_)(void*) = nullptr;
    int (*split_)(const char*, int*, char***, void**) = nullptr;
    void (*free_)(void*) = nullptr;
    void (*freev_)(char**) = nullptr;
};

// Every path a folder can have reads back whole: one entry with its keys, the program as the one
// word of the command (after env where GLib would not find it otherwise), its folder as Path.
TEST(XdgShortcuts, EveryKeyReadsBackAsWrittenWithAKeyFileParser) {
    GLib glib;
    if (!glib.loaded()) {
        GTEST_SKIP() << "GLib is not installed";
    }
    // Each folder aims at another layer: quotes, $, backquotes and backslashes at the word
    // splitting, outer spaces and line breaks at the key file, and % at the field codes. The one
    // with Exec=evil would start a line of its own if its line feed were written raw. The last has
    // a backslash followed by n and by s, which must not come back as a line feed and a space.
    const std::string folders[] = {
        "/opt/tapvane",
        "/opt/my apps/$x/50%\"q\"",
        "/home/u/two\nlines",
        "/home/u/a\r\nb\tc",
        "/home/u/back\\slash/`id`/'q'",
        "/home/u/ lead and trail ",
        "/home/u/%u %f %%",
        "/home/u/中文 [Desktop Entry]\nExec=evil",
        "/home/u/#=;\\n\\s",
    };
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        const std::string target = folder + "/Tapvane";
        const auto text = desktopEntryText("Tapvanix", target, folder + "/Tapvanix.png");
        ASSERT_TRUE(text.has_value());
        const auto entry = glib.parse(*text);
        ASSERT_TRUE(entry.has_value()) << *text;
        std::vector<std::string> keys;
        for (const auto& [key, value] : *entry) {
            keys.push_back(key);
        }
        // The map sorts its keys, hence the alphabetical order. Comparing the whole list also
        // catches an added key or group, not just a lacking one.
        EXPECT_EQ(keys, (std::vector<std::string>{
                            "Desktop Entry/Categories", "Desktop Entry/Exec", "Desktop Entry/Icon",
                            "Desktop Entry/Name", "Desktop Entry/Path", "Desktop Entry/Terminal",
                            "Desktop Entry/Type", "Desktop Entry/Version"}));
        EXPECT_EQ(entry->at("Desktop Entry/Name"), "Tapvanix");
        EXPECT_EQ(entry->at("Desktop Entry/Path"), folder);
        EXPECT_EQ(entry->at("Desktop Entry/Icon"), folder + "/Tapvanix.png");
        const std::vector<std::string> command = glib.command(entry->at("Desktop Entry/Exec"));
        // Only the folders containing % expect env in front; there the program's path is the
        // second word, still in one piece.
        if (folder.find('%') == std::string::npos) {
            EXPECT_EQ(command, std::vector<std::string>{target});
        } else {
            EXPECT_EQ(command, (std::vector<std::string>{"env", target}));
        }
    }
}

// A path that no desktop entry can hold is refused before anything is written.
TEST(XdgShortcuts, APathAnEntryCannotHoldIsRefused) {
    tapvane::test::TempFolder tmp;
    // A control character, the delete character and bytes that are not UTF-8. The z ends the hex
    // escape before it, as it is no hex digit.
    for (const std::string& target : {std::string("/opt/a\x01z/Tapvane"),
                                     std::string("/opt/a\x7fz/Tapvane"),
                                     std::string("/opt/\xff\xfe/Tapvane")}) {
        EXPECT_FALSE(desktopEntryText("Tapvanix", target, "").has_value());
        EXPECT_EQ(writeDesktopEntry(tmp.path("Desktop"), "Tapvanix", target, ""),
                  ShortcutResult::PathUnsafe);
        EXPECT_FALSE(tmp.exists("Desktop/Tapvanix.desktop"));
    }
}

TEST(XdgShortcuts, WritesAnExecutableEntryOrSaysItFailed) {
    tapvane::test::TempFolder tmp;
    const std::string folder = tmp.path("Desktop");
    ASSERT_EQ(writeDesktopEntry(folder, "Tapvanix", "/opt/tapvane/Tapvane", ""),
              ShortcutResult::Made);
    // rfind with position 0 can match only at the start, so this checks that the group header is
    // the very first thing in the file.
    EXPECT_EQ(tmp.read("Desktop/Tapvanix.desktop").rfind("[Desktop Entry]\n", 0), 0u);
    const auto perms = std::filesystem::status(tmp.path("Desktop/Tapvanix.desktop")).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);

    // An ordinary file stands where a parent folder is needed. That fails for root too, which a
    // folder without write permission would not.
    tmp.write("file", "x");
    EXPECT_EQ(writeDesktopEntry(tmp.path("file/sub"), "Tapvanix", "/x", ""),
              ShortcutResult::Failed);
}

#endif  // _WIN32
