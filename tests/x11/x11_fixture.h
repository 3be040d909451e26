#pragma once

// What the X11 tests share: the Xvfb the whole test process runs on, a second client that acts
// as the user at the keyboard, and a small real window that records what reaches it.

// GoogleTest before Xlib: Xlib defines None and Bool as macros, which GoogleTest uses as names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/x11_platform.h"

namespace tapvane::x11test {

using namespace std::chrono_literals;

// One thing a target window received, with the fields of its event type filled in.
struct Seen {
    int type = 0;
    int x = 0;
    int y = 0;
    int xRoot = 0;
    int yRoot = 0;
    unsigned int button = 0;
    unsigned int state = 0;
    KeySym keysym = 0;  // what the window's own keymap lookup made of a key press
    Atom messageType = 0;
    long data[5] = {};
    std::chrono::steady_clock::time_point at;  // when the window's reader got it
};

struct TargetOptions {
    int x = 100;
    int y = 80;
    int width = 400;
    int height = 300;
    std::optional<std::string> netWmName;  // _NET_WM_NAME, UTF-8
    std::optional<std::string> wmName;     // WM_NAME, stored as Latin-1 STRING bytes
    bool deletable = false;                // lists WM_DELETE_WINDOW in WM_PROTOCOLS
    Window parent = 0;                     // 0: the root
    // Placed exactly where asked and kept above managed windows, whatever window manager runs.
    bool overrideRedirect = false;
};

// A plain Xlib top-level window on a connection of its own, read by a thread of its own the way
// a responsive application reads its events, key presses translated as soon as they arrive.
class TargetWindow {
  public:
    explicit TargetWindow(const TargetOptions& options = {});
    ~TargetWindow();
    TargetWindow(const TargetWindow&) = delete;
    TargetWindow& operator=(const TargetWindow&) = delete;

    Window id() const { return window_; }
    std::vector<Seen> seen() const;
    std::vector<Seen> seenOfType(int type) const;
    // Waits until the events seen so far satisfy `done`; false on timeout.
    bool waitFor(const std::function<bool(const std::vector<Seen>&)>& done,
                 std::chrono::milliseconds timeout = 5s) const;
    bool waitForCount(int type, std::size_t count, std::chrono::milliseconds timeout = 5s) const;

  private:
    void run();

    Display* dpy_ = nullptr;
    Window window_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Seen> seen_;
    bool mapped_ = false;
};

// Each test gets a fresh backend and a "user" connection that presses keys through XTEST as a
// person at the keyboard would. Whatever a test leaves pressed or locked is let go afterwards.
class X11Test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    KeyCode keycode(KeySym sym) const;
    void userKey(KeySym sym, bool down);
    // The same on the server's own keyboard device instead of the XTEST one, as a key of a real
    // keyboard: the program's XTEST input cannot let go of it for that keyboard.
    void keyboardKey(KeySym sym, bool down);
    // The keycodes the server's XTEST keyboard device holds down.
    std::vector<int> xtestKeysDown() const;
    void focus(Window w);
    // The whole core keyboard mapping as the server has it now.
    std::vector<KeySym> keyboardMapping() const;
    // Everything XKB keeps per key (types, keysyms, actions, behaviours, explicit flags,
    // modifier maps), one line per keycode.
    std::string xkbKeys() const;
    bool anyKeyDown() const;

    Display* user_ = nullptr;
    std::vector<KeyCode> keyboardKeysDown_;
    std::unique_ptr<platform::x11::X11Platform> platform_;
};

// The display the test process's own Xvfb runs on, ":N", and that server's process.
const std::string& testDisplay();
pid_t testServerPid();

}  // namespace tapvane::x11test
