// The hotkeys as GNOME custom shortcuts: what lands in GSettings (read back with the gsettings
// tool), what GNOME's command-line parser makes of the command, and the key state the presses
// give. Each test process keeps its settings in a key file of its own.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gnome/gnome_keybindings.h"
#include "platform/gnome/press_hotkeys.h"

namespace tapvane::platform::gnome {
namespace {

constexpr char kList[] = "org.gnome.settings-daemon.plugins.media-keys";
constexpr char kEntry[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr char kBase[] = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

// What the gsettings tool reads for a key: the settings as GNOME's daemon would see them.
std::string gsettingsGet(const std::string& schema, const std::string& key) {
    const std::string command = std::string(TAPVANE_GSETTINGS) + " get '" + schema + "' " + key;
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (p != nullptr && fgets(buffer, sizeof buffer, p) != nullptr) {
        out += buffer;
    }
    if (p != nullptr) {
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

std::string entryValue(const std::string& path, const std::string& key) {
    return gsettingsGet(std::string(kEntry) + ":" + path, key);
}

std::vector<std::string> argvOf(const std::string& commandLine) {
    gchar** argv = nullptr;
    std::vector<std::string> out;
    if (g_shell_parse_argv(commandLine.c_str(), nullptr, &argv, nullptr)) {
        for (gchar** a = argv; *a != nullptr; ++a) {
            out.emplace_back(*a);
        }
        g_strfreev(argv);
    }
    return out;
}

class GnomeShortcuts : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!CustomKeybindings::available()) {
            GTEST_SKIP() << "GNOME's schemas are not installed (gnome-settings-daemon-common)";
        }
    }
    static void setList(const std::vector<std::string>& paths) {
        GSettings* s = g_settings_new(kList);
        std::vector<const gchar*> items;
        for (const std::string& p : paths) {
            items.push_back(p.c_str());
        }
        items.push_back(nullptr);
        g_settings_set_strv(s, "custom-keybindings", items.data());
        g_settings_sync();
        g_object_unref(s);
    }
};

TEST(GnomeShortcutText, TokensAcceleratorsAndCommandsNameExactlyTheChord) {
    struct Case {
        Chord chord;
        const char* token;
        const char* accelerator;
    };
    const Case cases[] = {
        {{114, true, false}, "114:c", "<Control>F3"},
        {{65, false, false}, "65", "a"},
        {{49, true, true}, "49:cs", "<Control><Shift>1"},
        {{33, false, true}, "33:s", "<Shift>Prior"},
        {{186, false, false}, "186", ""},  // no key name: no shortcut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(pressToken(c.chord), c.token);
        EXPECT_EQ(chordOfToken(c.token), c.chord);
        EXPECT_EQ(accelerator(c.chord), c.accelerator);
    }
    for (const char* bad :
         {"", ":c", "114:", "114:x", "114:sc", "0", "256", "-1", "1a", "114:cc"}) {
        EXPECT_EQ(chordOfToken(bad), std::nullopt) << bad;
    }
    // GNOME reads the command as a shell would, without running one: any path is the program.
    for (const std::string& program :
         {std::string("/opt/Tapvanix/Tapvane"), std::string("/home/u/我的 程序/Tapvane"),
          std::string("/tmp/it's \"$(rm -rf ~)\"; `x` \\ %f/Tapvane")}) {
        EXPECT_EQ(argvOf(pressCommand(program, {114, true, false})),
                  (std::vector<std::string>{program, "--press", "114:c"}));
    }
}

// The program's entries follow the chords; the user's own entries keep their places and values,
// and so do another copy's.
TEST_F(GnomeShortcuts, TheProgramsEntriesFollowTheChordsAndOthersAreKept) {
    const std::string own = std::string(kBase) + "custom0/";
    const std::string other = std::string(kBase) + "tapvanix-otherkey-115/";
    setList({own, other});
    {
        GSettings* e = g_settings_new_with_path(kEntry, own.c_str());
        g_settings_set_string(e, "binding", "<Super>t");
        g_settings_sync();
        g_object_unref(e);
    }
    CustomKeybindings shortcuts("/opt/Tapvanix/Tapvane", "k1");
    ASSERT_TRUE(shortcuts.set({{114, true, false}, {65, false, false}, {186, false, false}}))
        << shortcuts.problem();
    const std::string f3 = std::string(kBase) + "tapvanix-k1-114-c/";
    const std::string a = std::string(kBase) + "tapvanix-k1-65/";
    EXPECT_EQ(gsettingsGet(kList, "custom-keybindings"),
              "['" + own + "', '" + other + "', '" + a + "', '" + f3 + "']");
    EXPECT_EQ(entryValue(f3, "binding"), "'<Control>F3'");
    EXPECT_EQ(entryValue(f3, "command"), "\"'/opt/Tapvanix/Tapvane' --press 114:c\"");
    EXPECT_EQ(entryValue(f3, "name"), "'Tapvanix Ctrl+F3'");
    EXPECT_EQ(shortcuts.current(), (std::vector<Chord>{{65, false, false}, {114, true, false}}));

    ASSERT_TRUE(shortcuts.set({{65, false, false}, {113, false, true}}));
    const std::string f2 = std::string(kBase) + "tapvanix-k1-113-s/";
    EXPECT_EQ(gsettingsGet(kList, "custom-keybindings"),
              "['" + own + "', '" + other + "', '" + a + "', '" + f2 + "']");
    // The dropped entry is cleared, so nothing of it is left behind.
    EXPECT_EQ(entryValue(f3, "binding"), "''");
    EXPECT_EQ(entryValue(f3, "command"), "''");

    ASSERT_TRUE(shortcuts.set({}));
    EXPECT_EQ(gsettingsGet(kList, "custom-keybindings"), "['" + own + "', '" + other + "']");
    EXPECT_EQ(entryValue(own, "binding"), "'<Super>t'");
}

// The key state: a press from the guard is down in the next reading only, with the chord's
// modifiers; a chord not listened for is refused; F12 and F11 leave the shortcuts while the main
// window is hidden, Esc is never one; nothing is written before the user agreed, and
// withdrawing takes the program's shortcuts away.
TEST_F(GnomeShortcuts, PressesAreTapsOfTheChordsListenedFor) {
    setList({});
    CustomKeybindings shortcuts("/opt/Tapvanix/Tapvane", "k2");
    PressHotkeys keys(shortcuts);
    int wakes = 0;
    keys.onKeyActivity([&] { ++wakes; });
    keys.listenFor({{114, true, false}, {123, false, false}, {27, false, false}});
    EXPECT_TRUE(shortcuts.current().empty());

    keys.allowWriting(true);
    EXPECT_EQ(shortcuts.current(), (std::vector<Chord>{{114, true, false}, {123, false, false}}));
    keys.setMainWindowShown(false);
    EXPECT_EQ(shortcuts.current(), (std::vector<Chord>{{114, true, false}}));
    keys.setMainWindowShown(true);
    EXPECT_EQ(shortcuts.current(), (std::vector<Chord>{{114, true, false}, {123, false, false}}));

    EXPECT_TRUE(keys.press("114:c"));
    EXPECT_FALSE(keys.press("115"));
    EXPECT_FALSE(keys.press("114"));  // F3 without Ctrl is not listened for
    EXPECT_EQ(wakes, 1);
    keys.refresh();
    EXPECT_TRUE(keys.wentDown(114));
    EXPECT_TRUE(keys.isDown(114));
    EXPECT_TRUE(keys.isDown(17));
    EXPECT_EQ(keys.modifiersAtPress(114), (PressModifiers{true, false}));
    keys.refresh();
    EXPECT_FALSE(keys.isDown(114));
    EXPECT_FALSE(keys.anyDown());

    // Esc comes from the program's window, and is held until it comes up.
    keys.keyFromWindow(27, {}, true);
    keys.keyFromWindow(27, {}, true);
    keys.refresh();
    EXPECT_TRUE(keys.wentDown(27));
    keys.refresh();
    EXPECT_FALSE(keys.wentDown(27));
    EXPECT_TRUE(keys.isDown(27));
    keys.keyFromWindow(27, {}, false);
    keys.refresh();
    EXPECT_FALSE(keys.anyDown());

    keys.withdraw();
    EXPECT_TRUE(shortcuts.current().empty());
    EXPECT_EQ(gsettingsGet(kList, "custom-keybindings"), "@as []");
}

}  // namespace
}  // namespace tapvane::platform::gnome

// Every test process has its own settings: GSettings' key-file back end in a fresh folder.
int main(int argc, char** argv) {
    char folder[] = "/tmp/tapvane-gsettings-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return 1;
    }
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CONFIG_HOME", folder, 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
