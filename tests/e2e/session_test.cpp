// The end of the session and a second start, with the real program: unsaved edits made through
// its window survive a termination signal, a killed X connection and a server that goes away;
// a second start from the same folder brings the first forward and ends.

#include "program_fixture.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <optional>

#include "../x11/xvfb.h"

namespace tapvane::x11test {
namespace {

// Places in the main window's client area (it has a fixed size and layout).
struct Spot {
    int x;
    int y;
};
constexpr Spot kFirstLine{60, 64};       // the first line of the list, on its position
constexpr Spot kReturnCursor{470, 67};   // Check1 "点击后回原位置"
constexpr Spot kLabelLrclick{473, 168};  // "左键"
// Parts of the window that an edit redraws: the first line's click type, the check box, the
// button label.
struct Area {
    int x;
    int y;
    int width;
    int height;
};
constexpr Area kFirstLineType{100, 56, 70, 16};
constexpr Area kReturnCursorBox{406, 58, 24, 18};  // Check1
constexpr Area kLabelLrclickArea{456, 159, 36, 18};

// A process of the test whose exit status is kept.
class Process {
  public:
    Process(const std::string& program, const std::vector<std::string>& env) {
        std::vector<std::string> e = env;
        std::vector<char*> envp;
        for (auto& s : e) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
        std::string p = program;
        char* argv[] = {p.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !status_; }
    void signal(int s) const { kill(pid_, s); }
    // The wait status once the process has ended within `within`.
    std::optional<int> exitStatus(std::chrono::milliseconds within) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (!status_) {
            int status = 0;
            if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
                break;
            }
            if (std::chrono::steady_clock::now() >= end) {
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        return status_;
    }
    // True when it ended by itself with exit code `code` within `within`.
    bool exitedWith(int code, std::chrono::milliseconds within = 10s) {
        const std::optional<int> s = exitStatus(within);
        return s && WIFEXITED(*s) && WEXITSTATUS(*s) == code;
    }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

std::vector<std::string> environmentOn(const std::string& display, const std::string& home) {
    std::vector<std::string> env = environmentFor(home);
    for (std::string& v : env) {
        if (v.rfind("DISPLAY=", 0) == 0) {
            v = "DISPLAY=" + display;
        }
    }
    return env;
}

// The program's main window on `d`, looked up by title through the whole window tree, so no
// window manager is needed; 0 when there is none that is mapped.
Window findMain(Display* d, Window w) {
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool match = false;
    if (XGetWindowProperty(d, w, netName, 0, 64, False, AnyPropertyType, &type, &format, &n, &after,
                           &data) == Success &&
        data != nullptr) {
        match = std::string(reinterpret_cast<char*>(data), n) == kMainTitle;
    }
    if (data) {
        XFree(data);
    }
    XWindowAttributes a{};
    if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
        return w;
    }
    return firstAmongChildren(d, w, [d](Window child) { return findMain(d, child); });
}

// Clicks and looks at the program's window on one X server as a user would.
class Screen {
  public:
    explicit Screen(Display* d) : d_(d) {}

    Window waitForMain(std::chrono::milliseconds within = 15s) {
        const auto end = std::chrono::steady_clock::now() + within;
        for (;;) {
            auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            const Window w = findMain(d_, DefaultRootWindow(d_));
            XSync(d_, False);
            XSetErrorHandler(previous);
            if (w != 0 || std::chrono::steady_clock::now() >= end) {
                return w;
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    std::pair<int, int> onRoot(Window w, int x, int y) {
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(d_, w, DefaultRootWindow(d_), x, y, &rx, &ry, &child);
        return {rx, ry};
    }

    std::string pixels(Window w, Area a) {
        const auto [x, y] = onRoot(w, a.x, a.y);
        XImage* image =
            XGetImage(d_, DefaultRootWindow(d_), x, y, a.width, a.height, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return {};
        }
        std::string bytes(image->data, static_cast<std::size_t>(image->bytes_per_line) * a.height);
        XDestroyImage(image);
        return bytes;
    }

    void click(Window w, Spot s, int count = 1) {
        const auto [x, y] = onRoot(w, s.x, s.y);
        XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
        XSync(d_, False);
        std::this_thread::sleep_for(30ms);
        for (int i = 0; i < count; ++i) {
            XTestFakeButtonEvent(d_, 1, True, CurrentTime);
            XSync(d_, False);
            std::this_thread::sleep_for(20ms);
            XTestFakeButtonEvent(d_, 1, False, CurrentTime);
            XSync(d_, False);
            std::this_thread::sleep_for(40ms);
        }
    }

    // Waits until the window stands where it is and shows its list: its place and its first
    // line unchanged over two looks, and the line not blank.
    bool drawn(Window w) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        std::pair<int, int> place = onRoot(w, 0, 0);
        std::string line = pixels(w, kFirstLineType);
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(100ms);
            const std::pair<int, int> placeNow = onRoot(w, 0, 0);
            const std::string lineNow = pixels(w, kFirstLineType);
            const bool blank =
                lineNow.find_first_not_of(lineNow.empty() ? '\0' : lineNow[0]) == std::string::npos;
            if (placeNow == place && lineNow == line && !blank) {
                return true;
            }
            place = placeNow;
            line = lineNow;
        }
        return false;
    }

    // Clicks and waits until the window shows the change in `changes`.
    bool clickAndSee(Window w, Spot s, Area changes, int count = 1) {
        const std::string before = pixels(w, changes);
        click(w, s, count);
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            if (pixels(w, changes) != before) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // What the tests change and then expect on disk: the first line's click type (a double
    // click), return after click, the default button. None of them saves by itself.
    bool makeUnsavedEdits(Window main) {
        if (!drawn(main)) {
            ADD_FAILURE() << "the window was never drawn";
            return false;
        }
        if (!clickAndSee(main, kFirstLine, kFirstLineType)) {  // selects the line
            ADD_FAILURE() << "clicking the first line selected nothing";
            return false;
        }
        if (!clickAndSee(main, kFirstLine, kFirstLineType, 2)) {
            ADD_FAILURE() << "a double click on the first line did not change its type";
            return false;
        }
        if (!clickAndSee(main, kReturnCursor, kReturnCursorBox)) {
            ADD_FAILURE() << "a click on the check box did not tick it";
            return false;
        }
        if (!clickAndSee(main, kLabelLrclick, kLabelLrclickArea)) {
            ADD_FAILURE() << "a click on the default button did not change it";
            return false;
        }
        return true;
    }

  private:
    Display* d_;
};

class SessionEnd : public Program {
  protected:
    void SetUp() override {
        Program::SetUp();
        writeList({"  10   20      默认  F1 ", "  30   40      默认  F2 "});
        tmp.write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
        tmp.makeFolder("home");
    }

    std::unique_ptr<Process> start(const std::string& display) {
        return std::make_unique<Process>(tmp.path("Tapvane"),
                                         environmentOn(display, tmp.path("home")));
    }

    std::string option(const char* key) {
        return storage::ReadIniKey("Main", key, tmp.path("Tapvane.ini"));
    }
    void expectTheEditsOnDisk() {
        const std::string list = storage::decodeAnsi(tmp.read("Tapvane.txt"));
        EXPECT_EQ(list.substr(0, list.find('\n')).find("默认"), std::string::npos)
            << "the type change was lost: " << list;
        EXPECT_NE(list.find("30"), std::string::npos) << list;
        EXPECT_EQ(option("ReturnAfterClick"), "1");
        EXPECT_EQ(option("LRClick"), "1");
    }
};

class SessionEndBySignal : public SessionEnd, public ::testing::WithParamInterface<int> {};

TEST_P(SessionEndBySignal, KeepsUnsavedEditsAndEndsWithCodeZero) {
    auto program = start(testDisplay());
    Screen screen(user_);
    const Window main = screen.waitForMain();
    ASSERT_NE(main, 0u) << "the main window never appeared";
    ASSERT_TRUE(screen.makeUnsavedEdits(main)) << "an edit did not show in the window";
    ASSERT_EQ(option("ReturnAfterClick"), "") << "an edit was saved before the signal";

    program->signal(GetParam());
    EXPECT_TRUE(program->exitedWith(0)) << "the program did not end with code 0";
    expectTheEditsOnDisk();
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEndBySignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM  ? "Term"
                                                : info.param == SIGHUP ? "Hangup"
                                                                       : "Interrupt");
                         });

TEST_F(SessionEnd, KeepsUnsavedEditsWhenItsXConnectionIsKilled) {
    auto program = start(testDisplay());
    Screen screen(user_);
    const Window main = screen.waitForMain();
    ASSERT_NE(main, 0u) << "the main window never appeared";
    ASSERT_TRUE(screen.makeUnsavedEdits(main)) << "an edit did not show in the window";

    // What a window manager's "kill" or xkill does: the server drops the toolkit's connection.
    XKillClient(user_, main);
    XSync(user_, False);
    ASSERT_TRUE(program->exitStatus(10s)) << "the program outlived its connection";
    expectTheEditsOnDisk();
}

TEST_F(SessionEnd, KeepsUnsavedEditsWhenTheXServerGoesAway) {
    std::string error;
    auto server = Xvfb::start({}, &error);
    ASSERT_TRUE(server) << error;
    Display* d = XOpenDisplay(server->display().c_str());
    ASSERT_NE(d, nullptr);
    auto program = start(server->display());
    Screen screen(d);
    const Window main = screen.waitForMain();
    ASSERT_NE(main, 0u) << "the main window never appeared";
    ASSERT_TRUE(screen.makeUnsavedEdits(main)) << "an edit did not show in the window";

    // The test's own connection must not be the one left to notice.
    XCloseDisplay(d);
    server.reset();
    ASSERT_TRUE(program->exitStatus(10s)) << "the program outlived its X server";
    expectTheEditsOnDisk();
}

class SecondStart : public SessionEnd {};

TEST_F(SecondStart, ShowsTheFirstOutOfTheTrayAndEnds) {
    auto first = start(testDisplay());
    Screen screen(user_);
    const Window main = screen.waitForMain();
    ASSERT_NE(main, 0u) << "the main window never appeared";
    const int iconsBefore = embeddedWindows();
    press({XK_Escape});
    ASSERT_TRUE(eventually([&] { return !viewable(main); })) << "Esc did not hide the window";
    ASSERT_TRUE(eventually([&] { return embeddedWindows() > iconsBefore; }));
    const std::string listBefore = tmp.read("Tapvane.txt");

    auto second = start(testDisplay());
    EXPECT_TRUE(second->exitedWith(0)) << "the second start did not end with code 0";
    EXPECT_TRUE(eventually([&] { return viewable(main); })) << "the first was not shown";
    EXPECT_TRUE(eventually([&] { return embeddedWindows() == iconsBefore; }))
        << "the tray icon stayed";
    EXPECT_TRUE(first->running());
    EXPECT_EQ(tmp.read("Tapvane.txt"), listBefore);

    // It stays one program: hidden again, a third start shows it again.
    press({XK_Escape});
    ASSERT_TRUE(eventually([&] { return !viewable(main); }));
    auto third = start(testDisplay());
    EXPECT_TRUE(third->exitedWith(0));
    EXPECT_TRUE(eventually([&] { return viewable(main); }));
}

TEST_F(SecondStart, AfterTheFirstWasKilledANewStartRuns) {
    auto first = start(testDisplay());
    Screen screen(user_);
    ASSERT_NE(screen.waitForMain(), 0u);
    first->signal(SIGKILL);
    ASSERT_TRUE(first->exitStatus(10s));
    ASSERT_TRUE(eventually([&] { return screen.waitForMain(0ms) == 0; }));

    auto next = start(testDisplay());
    const Window main = screen.waitForMain();
    EXPECT_NE(main, 0u) << "the new start did not come up";
    EXPECT_TRUE(next->running());
    // And it is the one a further start now finds.
    press({XK_Escape});
    ASSERT_TRUE(eventually([&] { return !viewable(main); }));
    auto another = start(testDisplay());
    EXPECT_TRUE(another->exitedWith(0));
    EXPECT_TRUE(eventually([&] { return viewable(main); }));
}

// With a private runtime folder the guard is a socket file there; a killed program leaves it,
// and the next start takes it over and is the one a further start finds.
TEST_F(SecondStart, InThePrivateRuntimeFolderAKilledProgramsSocketIsTakenOver) {
    const fs::path runtime = storage::toPath(tmp.path("home"));
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    auto sockets = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(runtime)) {
            n += e.is_socket() && e.path().filename().string().rfind("tapvane-", 0) == 0;
        }
        return n;
    };
    auto first = start(testDisplay());
    Screen screen(user_);
    ASSERT_NE(screen.waitForMain(), 0u);
    EXPECT_EQ(sockets(), 1);
    first->signal(SIGKILL);
    ASSERT_TRUE(first->exitStatus(10s));
    ASSERT_TRUE(eventually([&] { return screen.waitForMain(0ms) == 0; }));
    EXPECT_EQ(sockets(), 1) << "the killed program left no socket file";

    auto next = start(testDisplay());
    const Window main = screen.waitForMain();
    ASSERT_NE(main, 0u) << "the new start did not come up";
    press({XK_Escape});
    ASSERT_TRUE(eventually([&] { return !viewable(main); }));
    auto another = start(testDisplay());
    EXPECT_TRUE(another->exitedWith(0));
    EXPECT_TRUE(eventually([&] { return viewable(main); }));
    EXPECT_TRUE(next->running());
}

TEST_F(SecondStart, AProgramOfAnotherFolderRunsOnItsOwn) {
    auto first = start(testDisplay());
    Screen screen(user_);
    const Window main = screen.waitForMain();
    ASSERT_NE(main, 0u);
    press({XK_Escape});
    ASSERT_TRUE(eventually([&] { return !viewable(main); }));

    tapvane::test::TempFolder other;
    fs::copy_file(storage::toPath(tmp.path("Tapvane")), storage::toPath(other.path("Tapvane")));
    Process copy(other.path("Tapvane"), environmentOn(testDisplay(), tmp.path("home")));
    const Window its = screen.waitForMain();
    EXPECT_NE(its, 0u) << "the program of the other folder did not come up";
    EXPECT_NE(its, main);
    EXPECT_TRUE(copy.running());
    EXPECT_FALSE(viewable(main)) << "the program of the first folder was shown";
}

}  // namespace
}  // namespace tapvane::x11test
