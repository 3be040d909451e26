#pragma once

// The real program on a real X server: a window manager and a tray host run on the test's own
// Xvfb, the program starts from a temporary program folder, keys are pressed through XTEST as a
// user presses them, and a window of the test's own records what reaches it.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "../x11/x11_fixture.h"
#include "storage/codepage.h"
#include "storage/files.h"
#include "storage/ini.h"
#include "support/temp_folder.h"

namespace tapvane::x11test {

namespace fs = std::filesystem;
inline constexpr const char* kMainTitle = "Tapvanix V 1.1115.730 ";

// A child process that is ended with the test.
class Child {
  public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        std::vector<char*> argv;
        std::vector<std::string> a = args;
        for (auto& s : a) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> e = env;
        std::vector<char*> envp;
        for (auto& s : e) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { stop(); }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // True once the process has ended (it is reaped then).
    bool exited(std::chrono::milliseconds within = 0ms) {
        const auto end = std::chrono::steady_clock::now() + within;
        do {
            if (pid_ <= 0) {
                return true;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (!exited(2s)) {
                kill(pid_, SIGKILL);
                exited(2s);
            }
        }
    }

  private:
    pid_t pid_ = -1;
};

inline std::vector<std::string> environmentFor(const std::string& home) {
    return {"DISPLAY=" + testDisplay(),
            "HOME=" + home,
            "PATH=/usr/bin:/bin",
            "LANG=C.UTF-8",
            "QT_QPA_PLATFORM=xcb",
            "XDG_RUNTIME_DIR=" + home,
            "XDG_CONFIG_HOME=" + home + "/.config"};
}

// The window manager and the tray host, shared by every test of the process.
inline std::unique_ptr<Child> gWindowManager;
inline std::unique_ptr<Child> gTrayHost;

class Program : public X11Test {
  protected:
    static void SetUpTestSuite() {
        if (!gWindowManager) {
            gWindowManager = std::make_unique<Child>(std::vector<std::string>{"openbox"},
                                                     environmentFor("/tmp"));
            gTrayHost = std::make_unique<Child>(
                std::vector<std::string>{"trayer", "--edge", "bottom", "--align", "right",
                                         "--widthtype", "pixel", "--width", "120", "--height",
                                         "24"},
                environmentFor("/tmp"));
            // Wait until both have taken their places on the display.
            Display* d = XOpenDisplay(testDisplay().c_str());
            const Atom wmCheck = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
            const Atom tray = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
            for (int i = 0; i < 250; ++i) {
                Atom type = 0;
                int format = 0;
                unsigned long n = 0, after = 0;
                unsigned char* data = nullptr;
                XGetWindowProperty(d, DefaultRootWindow(d), wmCheck, 0, 1, False, XA_WINDOW, &type,
                                   &format, &n, &after, &data);
                if (data) {
                    XFree(data);
                }
                if (n == 1 && XGetSelectionOwner(d, tray) != 0) {
                    break;
                }
                std::this_thread::sleep_for(20ms);
            }
            XCloseDisplay(d);
            std::this_thread::sleep_for(200ms);
        }
    }

    void SetUp() override {
        X11Test::SetUp();
        // The program folder: the executable and its help texts, as installed.
        const fs::path exe = TAPVANE_EXE;
        fs::copy_file(exe, storage::toPath(tmp.path("Tapvane")));
        for (const auto& entry : fs::directory_iterator(exe.parent_path())) {
            if (entry.path().extension() == ".txt") {
                fs::copy_file(entry.path(), storage::toPath(tmp.root()) / entry.path().filename());
            }
        }
    }

    void TearDown() override {
        program_.reset();
        X11Test::TearDown();
    }

    void writeList(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& l : lines) {
            text += l + "\r\n";
        }
        tmp.write("Tapvane.txt", storage::encodeAnsi(text));
    }

    // Starts the program and waits for its main window.
    Window launch() {
        tmp.makeFolder("home");
        program_ = std::make_unique<Child>(std::vector<std::string>{tmp.path("Tapvane")},
                                           environmentFor(tmp.path("home")));
        EXPECT_TRUE(program_->started());
        Window main = 0;
        for (int i = 0; i < 500 && main == 0; ++i) {
            if (auto w = platform_->findByTitle(kMainTitle)) {
                main = static_cast<Window>(*w);
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
        EXPECT_NE(main, 0u) << "the main window never appeared";
        std::this_thread::sleep_for(300ms);  // let its timers start
        return main;
    }

    // Presses a combination as a person does: modifiers, the key held briefly, released, then
    // a pause. The program answers a press even when it was busy for all of it.
    void press(std::initializer_list<KeySym> keys, std::chrono::milliseconds hold = 40ms) {
        for (KeySym k : keys) {
            userKey(k, true);
        }
        std::this_thread::sleep_for(hold);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
            userKey(*it, false);
        }
        std::this_thread::sleep_for(300ms);
    }

    void warp(int x, int y) {
        XWarpPointer(user_, 0, DefaultRootWindow(user_), 0, 0, 0, 0, x, y);
        XSync(user_, False);
    }
    std::pair<int, int> pointer() {
        Window root, child;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(user_, DefaultRootWindow(user_), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return {rx, ry};
    }
    bool viewable(Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(user_, w, &a) && a.map_state == IsViewable;
    }
    // Windows anywhere in the tree that carry _XEMBED_INFO: tray icons. Windows may vanish
    // while the tree is walked; those errors are ignored.
    int embeddedWindows() {
        XSync(user_, False);
        auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const int n = embeddedBelow(DefaultRootWindow(user_));
        XSync(user_, False);
        XSetErrorHandler(previous);
        return n;
    }
    int embeddedBelow(Window w) {
        int count = 0;
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(user_, w, XInternAtom(user_, "_XEMBED_INFO", False), 0, 2, False,
                               AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
            type != 0) {
            ++count;
        }
        if (data) {
            XFree(data);
        }
        Window root, parent;
        Window* children = nullptr;
        unsigned int nChildren = 0;
        if (XQueryTree(user_, w, &root, &parent, &children, &nChildren)) {
            for (unsigned int i = 0; i < nChildren; ++i) {
                count += embeddedBelow(children[i]);
            }
            if (children) {
                XFree(children);
            }
        }
        return count;
    }
    template <typename F>
    bool eventually(F&& f, std::chrono::milliseconds within = 5s) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            if (f()) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return f();
    }
    std::vector<Seen> presses(const TargetWindow& t) { return t.seenOfType(ButtonPress); }

    tapvane::test::TempFolder tmp;
    std::unique_ptr<Child> program_;
};

// The target sits where the program's own windows never are, above every managed window.
inline TargetOptions target() {
    TargetOptions o;
    o.x = 700;
    o.y = 500;
    o.width = 400;
    o.height = 300;
    o.overrideRedirect = true;
    return o;
}

}  // namespace tapvane::x11test
