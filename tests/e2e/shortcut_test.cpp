// The desktop shortcut as a user makes it from the help window and starts it from the desktop,
// for a program folder whose name holds what desktop entries give a meaning.

#include <X11/Xatom.h>
#include <unistd.h>

#include <cctype>
#include <sstream>

#include "program_fixture.h"

namespace tapvane::x11test {
namespace {

// The process that owns `w`, from _NET_WM_PID; 0 if the window does not say.
pid_t windowPid(Display* d, Window w) {
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success &&
        data != nullptr) {
        if (n == 1 && format == 32) {
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        }
        XFree(data);
    }
    return pid;
}

TEST_F(Program, AShortcutFromAFolderWithALineBreakAndAPercentSignStartsTheProgram) {
    if (!fs::exists("/usr/bin/gio")) {
        GTEST_SKIP() << "no gio to launch desktop entries with";
    }
    // The program folder, as installed, under a name with a line break and a "%".
    const std::string folder = tmp.path("two\nlines 50%u");
    tmp.makeFolder("two\nlines 50%u");
    for (const auto& entry : fs::directory_iterator(storage::toPath(tmp.root()))) {
        if (entry.is_regular_file()) {
            fs::copy(entry.path(), storage::toPath(folder) / entry.path().filename(),
                     fs::copy_options::copy_symlinks);
        }
    }
    tmp.makeFolder("home");
    const std::vector<std::string> environment = environmentFor(tmp.path("home"));
    program_ = std::make_unique<Child>(std::vector<std::string>{folder + "/Tapvane"}, environment);
    Window main = 0;
    ASSERT_TRUE(eventually(
        [&] {
            auto w = platform_->findByTitle(kMainTitle);
            main = w ? static_cast<Window>(*w) : 0;
            return main != 0;
        },
        20s))
        << "the main window never appeared";

    clickHelpLabel(main);
    Window help = 0;
    ASSERT_TRUE(eventually(
        [&] { return (help = shownWindow("_NET_WM_WINDOW_TYPE_NORMAL", "帮助")) != 0; }, 20s));
    pressDesktopShortcutButton(help);
    const Window box = waitForBox();
    ASSERT_NE(box, 0u) << "no box after the desktop shortcut";
    press({XK_Return});
    ASSERT_TRUE(waitGone(box));
    const std::string shortcut = tmp.path("home/Desktop/Tapvanix.desktop");
    ASSERT_TRUE(tmp.exists("home/Desktop/Tapvanix.desktop"));
    // One entry, each key on its own line: the folder's line break is no line of the file.
    std::istringstream lines(tmp.read("home/Desktop/Tapvanix.desktop"));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "[Desktop Entry]");
    while (std::getline(lines, line)) {
        EXPECT_TRUE(!line.empty() && std::isupper(static_cast<unsigned char>(line[0])) &&
                    line.find('=') != std::string::npos)
            << line;
    }

    program_->stop();
    ASSERT_TRUE(eventually([&] { return !platform_->findByTitle(kMainTitle).has_value(); }, 20s));

    // The desktop's launcher accepts the file and starts the program in that folder.
    Child gio({"/usr/bin/gio", "launch", shortcut}, environment);
    ASSERT_TRUE(gio.started());
    ASSERT_TRUE(gio.exited(20s));
    Window started = 0;
    ASSERT_TRUE(eventually(
        [&] {
            auto w = platform_->findByTitle(kMainTitle);
            started = w ? static_cast<Window>(*w) : 0;
            return started != 0;
        },
        20s))
        << "the shortcut started no program";
    const pid_t pid = windowPid(user_, started);
    ASSERT_GT(pid, 0);
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec),
              storage::toPath(folder) / "Tapvane");
    kill(pid, SIGTERM);
    EXPECT_TRUE(eventually([&] { return !platform_->findByTitle(kMainTitle).has_value(); }, 20s));
}

}  // namespace
}  // namespace tapvane::x11test
