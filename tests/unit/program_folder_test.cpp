#include "storage/program_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/application.h"
#include "help/form4.h"
#include "platform/fake/fake_platform.h"
#include "storage/codepage.h"
#include "storage/files.h"
#include "support/recording_views.h"
#include "support/temp_folder.h"

namespace tapvane::storage {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(UserDataFolder, FollowsXdgDataHomeOnlyWhenItIsAbsolute) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    const Case cases[] = {
        {"/data", "/home/u", joinPath("/data", "Tapvane")},
        {"", "/home/u", "/home/u" + sep + ".local" + sep + "share" + sep + "Tapvane"},
        {"data", "/home/u", "/home/u" + sep + ".local" + sep + "share" + sep + "Tapvane"},
        {"./data", "/home/u", "/home/u" + sep + ".local" + sep + "share" + sep + "Tapvane"},
        {"", "", ""},
        {"data", "home/u", ""},
    };
#ifdef _WIN32
    GTEST_SKIP() << "POSIX paths";
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(userDataFolder(c.xdg, c.home), c.expected) << c.xdg << " | " << c.home;
    }
}

// A tree laid out like an installation: <prefix>/bin with the program, <prefix>/share/tapvane
// with its help texts, and a home folder apart.
struct Choice : ::testing::Test {
    TempFolder tmp;
    std::string bin = tmp.path("prefix/bin");
    std::string share = tmp.path("prefix/share/tapvane");
    std::string data = tmp.path("home/.local/share/Tapvane");

    Choice() {
        tmp.write("prefix/bin/tapvane", "program");
        tmp.makeFolder("home");
    }
    void install() { tmp.write("prefix/share/tapvane/Tapvanix帮助.txt", "help"); }
    bool same(const std::string& a, const std::string& b) {
        return fs::equivalent(toPath(a), toPath(b));
    }
};

TEST_F(Choice, AWritableFolderKeepsItsFilesBesideTheProgram) {
    tmp.write("prefix/bin/Tapvanix帮助.txt", "help");
    const FolderChoice c = chooseProgramFolder(bin, data);
    EXPECT_FALSE(c.installed);
    EXPECT_EQ(c.folder.dir(), bin);
    EXPECT_EQ(c.folder.helpDir(), bin);
    EXPECT_THAT(c.problem, IsEmpty());
    // Nothing is made in the home folder for a copy that does not use it.
    EXPECT_THAT(tmp.entries("home"), IsEmpty());

    // A folder of another name is no installation, whatever lies beside it.
    install();
    tmp.write("prefix/Tapvane/Tapvane", "program");
    const FolderChoice copied = chooseProgramFolder(tmp.path("prefix/Tapvane"), data);
    EXPECT_FALSE(copied.installed);
    EXPECT_EQ(copied.folder.dir(), tmp.path("prefix/Tapvane"));
    EXPECT_THAT(tmp.entries("home"), IsEmpty());
}

TEST_F(Choice, AnInstalledCopyKeepsTheFilesInTheUsersDataFolder) {
    install();
    const FolderChoice c = chooseProgramFolder(bin, data);
    EXPECT_TRUE(c.installed);
    EXPECT_THAT(c.problem, IsEmpty());
    EXPECT_EQ(c.folder.dir(), data);
    EXPECT_EQ(c.folder.fn(), joinPath(data, "Tapvane.txt"));
    EXPECT_TRUE(same(c.folder.helpDir(), share));
    EXPECT_TRUE(fs::is_directory(toPath(data)));
    EXPECT_THAT(tmp.entries("prefix/bin"), ElementsAre("tapvane"));
#ifndef _WIN32
    EXPECT_EQ(fs::status(toPath(data)).permissions(), fs::perms::owner_all);
#endif
    // A second start finds the folder there and keeps what it holds.
    tmp.write("home/.local/share/Tapvane/Tapvane.txt", "list");
    EXPECT_THAT(chooseProgramFolder(bin, data).problem, IsEmpty());
    EXPECT_EQ(tmp.read("home/.local/share/Tapvane/Tapvane.txt"), "list");
}

#ifndef _WIN32
TEST_F(Choice, AFolderTheProgramCannotWriteCountsAsInstalled) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes every folder";
    }
    tmp.write("prefix/bin/Tapvanix帮助.txt", "help");
    fs::permissions(toPath(bin), fs::perms::owner_read | fs::perms::owner_exec);
    const FolderChoice c = chooseProgramFolder(bin, data);
    fs::permissions(toPath(bin), fs::perms::owner_all);
    EXPECT_TRUE(c.installed);
    EXPECT_EQ(c.folder.dir(), data);
    // Without a data folder of its own the help texts are the ones beside the program.
    EXPECT_EQ(c.folder.helpDir(), bin);
}
#endif

// Whatever stands in the way, the user is told which folder and why, and nothing is written
// anywhere else.
TEST_F(Choice, ADataFolderThatCannotBeMadeIsReported) {
    install();
    struct Case {
        const char* name;
        std::function<void()> block;
        std::string dir;
        const char* reason;
    };
    const Case cases[] = {
        {"a file in its place", [&] { tmp.write("home/.local/share/Tapvane", "x"); }, data,
         "同名的文件"},
        {"a file in a parent's place", [&] { tmp.write("home/.local", "x"); }, data, "同名的文件"},
        {"no home folder", [] {}, "", "HOME"},
    };
    for (const Case& c : cases) {
        fs::remove_all(toPath(tmp.path("home")));
        tmp.makeFolder("home");
        c.block();
        const auto before = tmp.entries("home");
        const FolderChoice choice = chooseProgramFolder(bin, c.dir);
        EXPECT_TRUE(choice.installed) << c.name;
        EXPECT_THAT(choice.problem, HasSubstr(c.reason)) << c.name;
        EXPECT_THAT(choice.problem, HasSubstr(c.dir.empty() ? "~/.local/share/Tapvane" : c.dir))
            << c.name;
        EXPECT_THAT(choice.problem, HasSubstr("只保存在内存中")) << c.name;
        EXPECT_EQ(choice.folder.dir(), c.dir) << c.name;
        EXPECT_EQ(tmp.entries("home"), before) << c.name;
        EXPECT_THAT(tmp.entries("prefix/bin"), ElementsAre("tapvane")) << c.name;
    }
}

#ifndef _WIN32
TEST_F(Choice, AHomeTheUserCannotWriteIsReported) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes every folder";
    }
    install();
    fs::permissions(toPath(tmp.path("home")), fs::perms::owner_read | fs::perms::owner_exec);
    const FolderChoice c = chooseProgramFolder(bin, data);
    fs::permissions(toPath(tmp.path("home")), fs::perms::owner_all);
    EXPECT_THAT(c.problem, HasSubstr("没有写入权限"));
    EXPECT_THAT(tmp.entries("home"), IsEmpty());
}
#endif

// The installed copy's help window reads the texts from the installed data, the list from the
// user's folder; a folder that cannot be used is told once, and the saves that then fail are
// quiet.
TEST_F(Choice, TheProgramRunsOnTheChosenFolders) {
    install();
    tmp.write("prefix/share/tapvane/Tapvanix帮助.txt", encodeAnsi("安装的帮助\r\n"));
    tmp.write("home/.local/share", "x");
    const FolderChoice c = chooseProgramFolder(bin, data);
    ASSERT_FALSE(c.problem.empty());

    platform::FakePlatform fake;
    tapvane::testing::ScriptedPrompts prompts;
    tapvane::testing::RecordingForm1View form1View;
    tapvane::testing::RecordingView other[5];
    Application app(c.folder, fake.platform(), prompts, joinPath(bin, "tapvane"));
    app.attach({&form1View, &other[0], &other[1], &other[2], &other[3], &other[4]});
    CursorSampling sampling(app.form1, fake, [](bool) {});
    HotkeyPolling polling(app.form1, fake, [](bool) {});
    app.start(sampling, polling);
    app.reportFolderProblem(c.problem);
    app.form1.savePara();
    app.form1.savePara();
    EXPECT_THAT(prompts.shown, ElementsAre("warn: " + c.problem));

    app.form4.open();
    EXPECT_EQ(app.form4.shownText(), "安装的帮助\r\n");
}

}  // namespace
}  // namespace tapvane::storage
