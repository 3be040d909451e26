// The program's files when they are not what they seem: a FIFO behind the settings file's link,
// a link another user planted in a shared folder, a scheme whose list cannot be written. The
// user's files stay as they were, and a box says so. (What the box says is checked over the fake
// platform: a Qt message box does not give its text away on X11.)

#include <sys/stat.h>

#include "program_fixture.h"

namespace tapvane::x11test {
namespace {

// Owners that are not the test's own user.
constexpr uid_t kOther = 4242;

struct ProgramFiles : Program {
    bool isFifo(const std::string& name) {
        struct stat st {};
        return ::lstat(tmp.path(name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    }
};

// The settings file is a link to a FIFO: the program neither hangs on it at the start nor
// replaces it when the session ends it.
TEST_F(ProgramFiles, ASettingsLinkToAFifoStaysAndTheProgramEndsOnSigterm) {
    ASSERT_EQ(::mkfifo(tmp.path("pipe").c_str(), 0644), 0);
    fs::create_symlink("pipe", storage::toPath(tmp.path("Tapvane.ini")));
    writeList({"800 600 单击.左键 F3"});
    launch();
    kill(program_->pid(), SIGTERM);
    EXPECT_TRUE(program_->exited(20s)) << "the program did not end on SIGTERM";
    EXPECT_TRUE(isFifo("pipe"));
    EXPECT_TRUE(fs::is_symlink(storage::toPath(tmp.path("Tapvane.ini"))));
    // Nothing was left beside it either.
    for (const std::string& e : tmp.entries()) {
        EXPECT_NE(e.front(), '.') << e;
    }
}

// Another user planted the list file as a link to one of this user's files in the shared,
// sticky program folder. The link is neither read nor written through: a box at start-up says
// so, and leaving through "退出", which saves, leaves the victim's file as it was.
TEST_F(ProgramFiles, APlantedLinkInASharedFolderIsRefusedWithAMessage) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a link of another user can only be made by the superuser";
    }
    tmp.write("victim/.bashrc", "echo mine\n");
    fs::permissions(storage::toPath(tmp.root()), fs::perms::all | fs::perms::sticky_bit);
    fs::create_symlink(storage::toPath(tmp.path("victim/.bashrc")),
                       storage::toPath(tmp.path("Tapvane.txt")));
    ASSERT_EQ(::lchown(tmp.path("Tapvane.txt").c_str(), kOther, kOther), 0);

    // The link is not read through at start-up, and said so; the list starts empty and is
    // never written, so the exit's save says nothing more of it.
    start();
    const Window main = answerStartupBox();
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(exitThroughLabel(main));
    EXPECT_TRUE(program_->exited(20s)) << "the program kept running after its shutdown";
    EXPECT_EQ(tmp.read("victim/.bashrc"), "echo mine\n");
    EXPECT_TRUE(fs::is_symlink(storage::toPath(tmp.path("Tapvane.txt"))));
}

// "保存当前点击设置方案" for a scheme whose list the writer refuses (it has no write bit, which
// stops even the superuser): both of the scheme's files stay as they were, and the box says
// that nothing was changed.
TEST_F(ProgramFiles, ASchemeSaveThatCannotWriteTheListLeavesBothFiles) {
    tmp.write("Work_tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
    tmp.write("Work_tapvane.txt", storage::encodeAnsi("800 600 单击.左键 F3\r\n"));
    tmp.write("Tapvane.inf", "[Main]\r\nCurrentConfigFile=Work\r\n");
    start();
    Window main = 0;
    ASSERT_TRUE(eventually(
        [&] {
            const auto w = platform_->findByTitle(std::string(kMainTitle) + " - Work");
            return w && (main = static_cast<Window>(*w)) != 0;
        },
        20s))
        << "the main window never appeared";
    fs::permissions(storage::toPath(tmp.path("Work_tapvane.txt")),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The working settings, written with every option, differ from the scheme's.
    const std::string ini = tmp.read("Work_tapvane.ini");
    const std::string txt = tmp.read("Work_tapvane.txt");

    clickFileLabel(main);
    ASSERT_NE(waitForMenu(), 0u) << "no menu on the file label";
    press({XK_Down});
    press({XK_Down});
    press({XK_Down});
    press({XK_Return});  // "保存当前点击设置方案"
    const Window box = waitForBox();
    ASSERT_NE(box, 0u) << "no box after the save failed";
    press({XK_Return});
    EXPECT_TRUE(waitGone(box));
    EXPECT_EQ(tmp.read("Work_tapvane.ini"), ini);
    EXPECT_EQ(tmp.read("Work_tapvane.txt"), txt);
    for (const std::string& e : tmp.entries()) {
        EXPECT_NE(e.front(), '.') << e;
    }
}

}  // namespace
}  // namespace tapvane::x11test
