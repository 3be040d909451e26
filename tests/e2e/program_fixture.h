#pragma once

// The real program on a real X server: a window manager and (unless a test asks for a desktop
// without one) a tray host run on the test's own Xvfb, the program starts from a temporary
// program folder, keys are pressed through XTEST as a user presses them, and a window of the
// test's own records what reaches it.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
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
    // Standard error goes to `errorFile`, nothing else of the child's output is kept.
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env,
          const std::string& errorFile = "/dev/null") {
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
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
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

// The first window that `below` finds under one of w's children, in stacking order; 0 if none.
inline Window firstAmongChildren(Display* d, Window w, const std::function<Window(Window)>& below) {
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && found == 0; ++i) {
            found = below(children[i]);
        }
        if (children) {
            XFree(children);
        }
    }
    return found;
}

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

// Waits until the display has a window manager, and a tray host or none as asked.
inline void waitForDesktop(bool withTray) {
    Display* d = XOpenDisplay(testDisplay().c_str());
    const Atom wmCheck = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom tray = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    for (int i = 0; i < 1000; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, DefaultRootWindow(d), wmCheck, 0, 1, False, XA_WINDOW, &type, &format,
                           &n, &after, &data);
        if (data) {
            XFree(data);
        }
        if (n == 1 && (XGetSelectionOwner(d, tray) != 0) == withTray) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    XCloseDisplay(d);
}

// A tray host of its own, in its place on the display once this returns.
inline std::unique_ptr<Child> startTrayHost() {
    auto host = std::make_unique<Child>(
        std::vector<std::string>{"trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                                 "pixel", "--width", "120", "--height", "24"},
        environmentFor("/tmp"));
    waitForDesktop(true);
    return host;
}

class Program : public X11Test {
  protected:
    static void SetUpTestSuite() { setUpDesktop(true); }

    // Starts the window manager once for the process, and the shared tray host, or ends it
    // for the tests of a desktop without a tray.
    static void setUpDesktop(bool withTray) {
        const bool changed = !gWindowManager || (gTrayHost != nullptr) != withTray;
        if (!gWindowManager) {
            gWindowManager = std::make_unique<Child>(std::vector<std::string>{"openbox"},
                                                     environmentFor("/tmp"));
        }
        if (withTray && !gTrayHost) {
            gTrayHost = startTrayHost();
        } else if (!withTray) {
            gTrayHost.reset();
        }
        if (changed) {
            // Wait until they have taken their places on the display.
            waitForDesktop(withTray);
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

    // Starts the program without waiting for anything.
    void start() {
        tmp.makeFolder("home");
        program_ = std::make_unique<Child>(std::vector<std::string>{tmp.path("Tapvane")},
                                           environmentFor(tmp.path("home")));
        EXPECT_TRUE(program_->started());
    }

    // Starts the program and waits for its main window.
    Window launch() {
        start();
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

    // --- The desktop as the window manager keeps it --------------------------------------------

    Atom atom(const char* name) { return XInternAtom(user_, name, False); }

    std::vector<Window> windowList(Window w, const char* property) {
        std::vector<Window> out;
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(user_, w, atom(property), 0, 4096, False, XA_WINDOW, &type, &format,
                               &n, &after, &data) == Success &&
            data && format == 32) {
            const auto* ids = reinterpret_cast<const unsigned long*>(data);
            out.assign(ids, ids + n);
        }
        if (data) {
            XFree(data);
        }
        return out;
    }
    // The managed windows, bottom first, as openbox stacks them.
    std::vector<Window> stacking() {
        return windowList(DefaultRootWindow(user_), "_NET_CLIENT_LIST_STACKING");
    }
    // True when `upper` is stacked above `lower`; both must be managed.
    bool stackedAbove(Window upper, Window lower) {
        const std::vector<Window> order = stacking();
        const auto u = std::find(order.begin(), order.end(), upper);
        const auto l = std::find(order.begin(), order.end(), lower);
        return u != order.end() && l != order.end() && u > l;
    }
    Atom firstAtom(Window w, const char* property) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        Atom value = 0;
        if (XGetWindowProperty(user_, w, atom(property), 0, 1, False, XA_ATOM, &type, &format, &n,
                               &after, &data) == Success &&
            data && n == 1) {
            value = static_cast<Atom>(*reinterpret_cast<const unsigned long*>(data));
        }
        if (data) {
            XFree(data);
        }
        return value;
    }
    std::string utf8Title(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        if (XGetWindowProperty(user_, w, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"),
                               &type, &format, &n, &after, &data) == Success &&
            data) {
            title.assign(reinterpret_cast<const char*>(data), n);
        }
        if (data) {
            XFree(data);
        }
        return title;
    }
    // The first shown managed window of the given _NET_WM_WINDOW_TYPE (and title, when one
    // is given), topmost first; 0 when there is none.
    Window shownWindow(const char* type, const std::string& title = {}) {
        const std::vector<Window> order = stacking();
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            if (viewable(*it) && firstAtom(*it, "_NET_WM_WINDOW_TYPE") == atom(type) &&
                (title.empty() || utf8Title(*it) == title)) {
                return *it;
            }
        }
        return 0;
    }
    // The window's WM_STATE as the window manager keeps it: NormalState, IconicState, or
    // WithdrawnState when it has none.
    long wmState(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        long state = WithdrawnState;
        if (XGetWindowProperty(user_, w, atom("WM_STATE"), 0, 2, False, atom("WM_STATE"), &type,
                               &format, &n, &after, &data) == Success &&
            data && format == 32 && n >= 1) {
            state = *reinterpret_cast<const long*>(data);
        }
        if (data) {
            XFree(data);
        }
        return state;
    }
    bool hasFocus(Window w) {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(user_, &focused, &revert);
        return focused == w;
    }
    // Into the help window's text, then through the buttons beside it to "在桌面创建快捷方式"
    // (they come in this order after the text), and presses it.
    void pressDesktopShortcutButton(Window help) {
        const auto [x, y] = origin(help);
        clickAt(x + 100, y + size(help).second / 2);
        for (int i = 0; i < 5; ++i) {
            press({XK_Tab});
        }
        press({XK_space});
    }

    // Waits for a message box (a dialog window) of the program to be shown with the keyboard
    // focus, so that keys pressed next reach it; 0 if none came.
    Window waitForBox(std::chrono::milliseconds within = 20s) {
        Window box = 0;
        eventually(
            [&] {
                box = shownWindow("_NET_WM_WINDOW_TYPE_DIALOG");
                return box != 0 && hasFocus(box);
            },
            within);
        return box != 0 && hasFocus(box) ? box : 0;
    }
    bool waitGone(Window w, std::chrono::milliseconds within = 20s) {
        return eventually(
            [&] {
                const std::vector<Window> order = stacking();
                return std::find(order.begin(), order.end(), w) == order.end();
            },
            within);
    }

    // Ends the program through its exit label: Yes to the question, No to the offer to save the
    // list as a scheme. True once both boxes came and were answered.
    bool exitThroughLabel(Window main) {
        clickExitLabel(main);
        Window box = waitForBox();
        EXPECT_NE(box, 0u) << "no confirmation after a click on the exit label";
        if (box == 0) {
            return false;
        }
        press({XK_y});
        EXPECT_TRUE(waitGone(box));
        box = waitForBox();
        EXPECT_NE(box, 0u) << "no offer to save as a scheme";
        if (box == 0) {
            return false;
        }
        press({XK_n});
        return true;
    }

    // Waits for the box the program shows at start-up, answers it with its default button, and
    // returns the main window that comes after it; 0 when either did not come.
    Window answerStartupBox() {
        const Window box = waitForBox(60s);
        EXPECT_NE(box, 0u) << "no box at start-up";
        if (box == 0) {
            return 0;
        }
        press({XK_Return});
        EXPECT_TRUE(waitGone(box));
        Window main = 0;
        eventually(
            [&] {
                const auto w = platform_->findByTitle(kMainTitle);
                main = w ? static_cast<Window>(*w) : 0;
                return main != 0 && viewable(main);
            },
            60s);
        EXPECT_NE(main, 0u) << "the main window never appeared";
        std::this_thread::sleep_for(300ms);  // let its timers start, as launch() does
        return main;
    }
    // Where the inside of a window (without the frame) lies on the screen.
    std::pair<int, int> origin(Window w) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(user_, w, DefaultRootWindow(user_), 0, 0, &x, &y, &child);
        return {x, y};
    }
    std::pair<int, int> size(Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(user_, w, &a);
        return {a.width, a.height};
    }

    // Moves the pointer there and clicks as a person does, through XTEST.
    void clickAt(int x, int y, unsigned button = 1, int times = 1) {
        XTestFakeMotionEvent(user_, -1, x, y, CurrentTime);
        XSync(user_, False);
        std::this_thread::sleep_for(50ms);
        for (int i = 0; i < times; ++i) {
            XTestFakeButtonEvent(user_, button, True, CurrentTime);
            XSync(user_, False);
            std::this_thread::sleep_for(30ms);
            XTestFakeButtonEvent(user_, button, False, CurrentTime);
            XSync(user_, False);
            std::this_thread::sleep_for(30ms);
        }
    }
    // The main window's banner labels lie at its right end: "退出" ends 12 px before the
    // window's right edge and "帮助" 14 px before "退出", each two characters of 12 px; "文件"
    // starts 200 px from the left. These points lie well inside them.
    void clickBanner(Window main, int xFromLeft) {
        const auto [x, y] = origin(main);
        clickAt(x + xFromLeft, y + 16);
    }
    void clickExitLabel(Window main) { clickBanner(main, size(main).first - 24); }
    void clickHelpLabel(Window main) { clickBanner(main, size(main).first - 62); }
    void clickFileLabel(Window main) { clickBanner(main, 212); }

    // The program's tray icon: the window embedded in the tray host's panel; 0 while there is
    // none. (Qt marks its other windows as embeddable too, so only the panel is searched.)
    Window trayIcon() {
        XSync(user_, False);
        auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const Window icon = embeddedWindowBelow(DefaultRootWindow(user_), false);
        XSync(user_, False);
        XSetErrorHandler(previous);
        return icon;
    }
    Window embeddedWindowBelow(Window w, bool inPanel) {
        if (inPanel) {
            Atom type = 0;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            const bool embedded =
                XGetWindowProperty(user_, w, atom("_XEMBED_INFO"), 0, 2, False, AnyPropertyType,
                                   &type, &format, &n, &after, &data) == Success &&
                type != 0;
            if (data) {
                XFree(data);
            }
            if (embedded && viewable(w)) {
                return w;
            }
        } else {
            XClassHint hint{};
            if (XGetClassHint(user_, w, &hint)) {
                inPanel = hint.res_class && std::string(hint.res_class) == "trayer";
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        return firstAmongChildren(
            user_, w, [&](Window child) { return embeddedWindowBelow(child, inPanel); });
    }
    void clickTrayIcon(unsigned button, int times = 1) {
        Window icon = 0;
        ASSERT_TRUE(eventually([&] { return (icon = trayIcon()) != 0; }, 20s)) << "no tray icon";
        const auto [x, y] = origin(icon);
        const auto [w, h] = size(icon);
        clickAt(x + w / 2, y + h / 2, button, times);
    }
    // A shown popup menu of the program: a top-level window of its class that the window
    // manager does not manage (the tooltips are of another window type).
    Window shownMenu() {
        Window root, parent;
        Window* children = nullptr;
        unsigned int n = 0;
        Window menu = 0;
        if (XQueryTree(user_, DefaultRootWindow(user_), &root, &parent, &children, &n)) {
            for (unsigned int i = n; i-- > 0 && menu == 0;) {
                XWindowAttributes a{};
                XClassHint hint{};
                if (XGetWindowAttributes(user_, children[i], &a) && a.map_state == IsViewable &&
                    a.override_redirect && a.width > 20 && a.height > 20 &&
                    firstAtom(children[i], "_NET_WM_WINDOW_TYPE") !=
                        atom("_NET_WM_WINDOW_TYPE_TOOLTIP") &&
                    XGetClassHint(user_, children[i], &hint)) {
                    if (hint.res_class && std::string(hint.res_class) == "Tapvane") {
                        menu = children[i];
                    }
                    XFree(hint.res_name);
                    XFree(hint.res_class);
                }
            }
            if (children) {
                XFree(children);
            }
        }
        return menu;
    }
    Window waitForMenu() {
        Window menu = 0;
        eventually([&] { return (menu = shownMenu()) != 0; }, 20s);
        return menu;
    }
    // "文件", then "打开点击设置方案" from the scheme menu, as a user opens it: the open
    // dialog's window, or 0 when it did not appear.
    Window openTheOpenDialog(Window main) {
        clickFileLabel(main);
        if (waitForMenu() == 0) {
            return 0;
        }
        press({XK_Down});
        press({XK_Down});
        press({XK_Return});
        Window dialog = 0;
        eventually(
            [&] { return (dialog = shownWindow("_NET_WM_WINDOW_TYPE_DIALOG", "打开")) != 0; }, 20s);
        return dialog;
    }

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
