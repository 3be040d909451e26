#include "platform/xdg_shortcuts.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

// Desktop entries are for freedesktop.org desktops; Windows gets shell links instead.
#ifndef _WIN32

using namespace tapvane::platform;

TEST(XdgShortcuts, PlacesFollowTheUsersFolders) {
    tapvane::test::TempFolder tmp;
    XdgPlaces p{tmp.root(), ""};
    EXPECT_EQ(p.desktopDir(), tmp.root() + "/Desktop");
    EXPECT_EQ(p.autostartDir(), tmp.root() + "/.config/autostart");
    tmp.write(".config/user-dirs.dirs",
              "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"
              "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    EXPECT_EQ(p.desktopDir(), tmp.root() + "/桌面");
    XdgPlaces q{tmp.root(), tmp.root() + "/cfg"};
    EXPECT_EQ(q.autostartDir(), tmp.root() + "/cfg/autostart");
}

TEST(XdgShortcuts, ExecQuotesThePathSoNothingElseRuns) {
    const std::string text = desktopEntryText("Tapvanix", "/opt/my apps/$x/50%\"q\"/Tapvane", "");
    EXPECT_NE(text.find("Exec=\"/opt/my apps/\\\\$x/50%%\\\\\"q\\\\\"/Tapvane\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Name=Tapvanix\n"), std::string::npos);
    EXPECT_NE(text.find("Path=/opt/my apps/$x/50%\"q\"\n"), std::string::npos);
}

TEST(XdgShortcuts, WritesAnExecutableEntryOrSaysItFailed) {
    tapvane::test::TempFolder tmp;
    const std::string folder = tmp.path("Desktop");
    ASSERT_TRUE(writeDesktopEntry(folder, "Tapvanix", "/opt/tapvane/Tapvane", ""));
    EXPECT_EQ(tmp.read("Desktop/Tapvanix.desktop").rfind("[Desktop Entry]\n", 0), 0u);
    const auto perms = std::filesystem::status(tmp.path("Desktop/Tapvanix.desktop")).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);

    tmp.write("file", "x");
    EXPECT_FALSE(writeDesktopEntry(tmp.path("file/sub"), "Tapvanix", "/x", ""));
}

#endif  // _WIN32
