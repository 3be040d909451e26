// The program as the Debian package installs it, unpacked into a folder of its own: it keeps
// the user's files in the user's data folder, shows the installed help texts, and tells the
// user when that folder cannot be made.

#include <gmock/gmock.h>
#include <iconv.h>
#include <sys/inotify.h>

#include <regex>

#include "program_fixture.h"

namespace tapvane::x11test {
namespace {

using ::testing::HasSubstr;

// The bytes of `utf8` in code page 936, by the C library rather than the program's own tables.
std::string gbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return {};
    }
    std::string in = utf8;
    std::string out(in.size() * 2, '\0');
    char* inp = in.data();
    char* outp = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) {
        return {};
    }
    out.resize(out.size() - outLeft);
    return out;
}

// Whatever is named like one of the program's files below `dir`: the list, the settings, the
// pointer file, a scheme's files, and the temporary files their saves write first.
std::vector<std::string> programFilesBelow(const fs::path& dir) {
    static const std::regex kName(R"((^|[._])tapvane\.(txt|ini|inf))", std::regex::icase);
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != end(it);
         it.increment(ec)) {
        if (std::regex_search(it->path().filename().string(), kName)) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

class InstalledProgram : public Program {
  protected:
    // Nothing is copied: the program runs where the package put it.
    void SetUp() override { X11Test::SetUp(); }

    const fs::path root = TAPVANE_DEB_ROOT;
    const fs::path exe = root / "usr/bin/tapvane";
    const fs::path share = root / "usr/share/tapvane";
    std::string data() { return tmp.path("home/.local/share/Tapvane"); }

    void startInstalled() {
        ASSERT_TRUE(fs::exists(exe)) << "no unpacked package in " << root;
        tmp.makeFolder("home");
        program_ =
            std::make_unique<Child>(std::vector<std::string>{exe.string()},
                                    environmentFor(tmp.path("home")), tmp.path("errors.txt"));
        ASSERT_TRUE(program_->started());
    }
    std::string errors() { return tmp.exists("errors.txt") ? tmp.read("errors.txt") : ""; }
    Window waitForMain() {
        Window main = 0;
        eventually(
            [&] {
                const auto w = platform_->findByTitle(kMainTitle);
                main = w ? static_cast<Window>(*w) : 0;
                return main != 0;
            },
            30s);
        if (main != 0) {
            std::this_thread::sleep_for(300ms);  // let its timers start, as Program::launch does
        }
        return main;
    }
};

TEST_F(InstalledProgram, KeepsTheListInTheUsersDataFolderAndShowsTheInstalledHelp) {
    // Which installed files the program opens.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, share.c_str(), IN_OPEN), 0);
    std::vector<std::string> opened;
    auto openedNow = [&] {
        alignas(inotify_event) char buffer[4096];
        ssize_t n = 0;
        while ((n = read(watch, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len > 0) {
                    opened.emplace_back(e->name);
                }
                p += sizeof(inotify_event) + e->len;
            }
        }
        return opened;
    };

    startInstalled();
    const Window main = waitForMain();
    ASSERT_NE(main, 0u) << "the main window never appeared; the program said: " << errors();
    EXPECT_TRUE(eventually(
        [&] { return errors().find("program folder " + data()) != std::string::npos; }, 20s))
        << errors();
    EXPECT_TRUE(fs::is_directory(storage::toPath(data())));

    // F12 writes the captured line in code page 936 into the data folder.
    warp(123, 234);
    press({XK_F12});
    const std::string line = gbk(" 123  234      默认  <热键未定义>\r\n");
    ASSERT_FALSE(line.empty());
    const std::string list = data() + "/Tapvane.txt";
    EXPECT_TRUE(eventually([&] { return storage::readFile(list) == line; }, 20s))
        << storage::readFile(list).value_or("(no list file)");
    EXPECT_THAT(programFilesBelow(root), ::testing::IsEmpty());

    // The help label opens the help window on the installed help text.
    clickHelpLabel(main);
    Window help = 0;
    ASSERT_TRUE(eventually(
        [&] { return (help = shownWindow("_NET_WM_WINDOW_TYPE_NORMAL", "帮助")) != 0; }, 20s))
        << "the help label opened no help window";
    EXPECT_TRUE(eventually(
        [&] {
            const auto names = openedNow();
            return std::find(names.begin(), names.end(), "Tapvanix帮助.txt") != names.end();
        },
        20s))
        << "the help window did not read the installed help text";
    close(watch);

    // Its desktop shortcut starts the installed command, with the theme's icon.
    pressDesktopShortcutButton(help);
    const Window box = waitForBox();
    ASSERT_NE(box, 0u) << "no box after the desktop shortcut";
    const auto shortcut = storage::readFile(tmp.path("home/Desktop/Tapvanix.desktop"));
    ASSERT_TRUE(shortcut.has_value());
    EXPECT_THAT(*shortcut, HasSubstr("Exec=\"" + fs::canonical(exe).string() + "\"\n"));
    EXPECT_THAT(*shortcut, HasSubstr("Icon=tapvane\n"));
    press({XK_Return});
    EXPECT_TRUE(waitGone(box));
}

// A file where the data folder belongs: the user is told which folder and why, the program
// runs on with its list in memory, and nothing is written anywhere.
TEST_F(InstalledProgram, ADataFolderItCannotMakeIsToldOnceAndNothingIsWritten) {
    tmp.write("home/.local/share/Tapvane", "not a folder");
    startInstalled();
    Window box = 0;
    ASSERT_TRUE(eventually(
        [&] {
            box = shownWindow("_NET_WM_WINDOW_TYPE_DIALOG", "Tapvanix");
            return box != 0 && hasFocus(box);
        },
        30s))
        << "no message about the data folder; the program said: " << errors();
    EXPECT_THAT(errors(), HasSubstr("program folder " + data()));
    press({XK_Return});
    ASSERT_TRUE(waitGone(box));
    const Window main = waitForMain();
    ASSERT_NE(main, 0u);

    // A capture saves, and fails without a second message: the next box is the exit question.
    warp(123, 234);
    press({XK_F12});
    clickExitLabel(main);
    box = waitForBox();
    ASSERT_NE(box, 0u) << "no exit question";
    press({XK_y});
    ASSERT_TRUE(waitGone(box)) << "the box after the capture was not the exit question";
    box = waitForBox();
    ASSERT_NE(box, 0u) << "no offer to save as a scheme";
    press({XK_n});
    EXPECT_TRUE(program_->exited(20s));

    EXPECT_EQ(tmp.read("home/.local/share/Tapvane"), "not a folder");
    EXPECT_THAT(programFilesBelow(storage::toPath(tmp.path("home"))), ::testing::IsEmpty());
    EXPECT_THAT(programFilesBelow(root), ::testing::IsEmpty());
}

}  // namespace
}  // namespace tapvane::x11test
