// The program's tray icon on sway where a StatusNotifier host runs (a panel's tray): the host is
// the tests' own (sni_host) on a session bus of these tests alone, and does to the icon what a
// tray does on a click. The main window's presence is read from sway's tree.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "keyclick/form1_captions.h"
#include "program_in_session.h"
#include "storage/codepage.h"
#include "sway_tree.h"

namespace tapvane::wltest {
namespace {

// A helper program whose standard input the test writes and whose output lines it reads.
class LineProcess {
  public:
    explicit LineProcess(std::vector<std::string> args) {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) {
                _exit(1);
            }
            dup2(in[0], 0);
            dup2(out[1], 1);
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        reader_ = std::thread([this] { read(); });
    }
    ~LineProcess() {
        stop();
        if (reader_.joinable()) {
            reader_.join();
        }
        if (out_ >= 0) {
            close(out_);
        }
    }
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    bool send(const std::string& line) {
        const std::string bytes = line + "\n";
        return in_ >= 0 &&
               ::write(in_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // The first line at or after index `from` that starts with `prefix`; nullopt after
    // kPatience or when the program ended without one.
    std::optional<std::string> waitForLine(const std::string& prefix, std::size_t from = 0) {
        std::optional<std::string> found;
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kPatience, [&] {
            for (std::size_t i = from; i < lines_.size(); ++i) {
                if (lines_[i].rfind(prefix, 0) == 0) {
                    found = lines_[i];
                    return true;
                }
            }
            return ended_;
        });
        return found;
    }

    // Everything printed so far, for a failure's message.
    std::string text() {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const std::string& line : lines_) {
            all += line + "\n";
        }
        return all;
    }

    std::size_t lineCount() {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }

    // Ends the program (SIGTERM) and waits for it.
    void stop() {
        if (in_ >= 0) {
            close(in_);
            in_ = -1;
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    void read() {
        std::string partial;
        char buffer[1024];
        for (;;) {
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            partial.append(buffer, static_cast<std::size_t>(n));
            std::lock_guard lock(mutex_);
            std::size_t end;
            while ((end = partial.find('\n')) != std::string::npos) {
                lines_.push_back(partial.substr(0, end));
                partial.erase(0, end + 1);
            }
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    std::thread reader_;
};

// A session bus for these tests alone, named to whatever they start through
// DBUS_SESSION_BUS_ADDRESS while it runs. Its configuration starts no service on demand, so
// nothing of the machine's own desktop comes up on it.
class SessionBus {
  public:
    SessionBus() {
        char pattern[] = "/tmp/tapvane-bus-XXXXXX";
        folder_ = mkdtemp(pattern);
        std::ofstream(folder_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type>"
               "<listen>unix:dir="
            << folder_.string()
            << "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        daemon_ = std::make_unique<LineProcess>(
            std::vector<std::string>{TAPVANE_DBUS_DAEMON, "--nofork", "--print-address",
                                     "--config-file=" + (folder_ / "bus.conf").string()});
        if (const auto address = daemon_->waitForLine("unix:")) {
            setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
            address_ = *address;
        }
    }
    ~SessionBus() {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        daemon_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool running() const { return !address_.empty(); }

  private:
    fs::path folder_;
    std::unique_ptr<LineProcess> daemon_;
    std::string address_;
};

// The test tray on the session bus.
class TrayHost : public LineProcess {
  public:
    TrayHost() : LineProcess({TAPVANE_SNI_HOST}) {}
};

std::string describe(const std::vector<TreeWindow>& windows) {
    std::string text = std::to_string(windows.size()) + " windows:";
    for (const TreeWindow& w : windows) {
        text += " [" + w.title + (w.focused ? ", focused" : "") +
                (w.inScratchpad ? ", in the scratchpad" : "") + "]";
    }
    return text + "\n";
}

const std::string kList = storage::encodeAnsi("  100   200   单击.左键  F3  ab\r\n");

class TrayOnSway : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { bus_ = new SessionBus; }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(bus_->running()) << "dbus-daemon gave no address";
        ASSERT_TRUE(host_.waitForLine("ready")) << "the tray host did not start";
        program_.write("Tapvane.txt", kList);
        program_.write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
        program_.start();
        ASSERT_TRUE(program_.waitForBindings());
        ASSERT_TRUE(eventually([this] { return windowsOf(program_.pid()).size() == 1; }));
    }

    // Esc in the program's own window, the other program's window having had the focus: the
    // window leaves the screen and the icon comes. The host's line for the icon, or "".
    std::string hideWithEsc() {
        const std::size_t from = host_.lineCount();
        focus(target_, kMainApp);
        if (!swaymsg("[pid=" + std::to_string(program_.pid()) + "] focus") || !pressKey("Escape")) {
            ADD_FAILURE() << "could not focus the program's window and press Esc";
            return {};
        }
        const auto icon = host_.waitForLine("registered ", from);
        EXPECT_TRUE(icon) << "no icon reached the tray";
        EXPECT_TRUE(eventually([this] { return windowsOf(program_.pid()).empty(); }))
            << "the window is still in sway's tree";
        return icon.value_or("");
    }

    static SessionBus* bus_;
    Recorder target_{kMainApp};
    TrayHost host_;
    Program program_;
};

SessionBus* TrayOnSway::bus_ = nullptr;

// A left click on the icon (the tray calls Activate) brings the hidden window back, as a double
// click does in an X11 or Windows tray; the icon goes with it.
TEST_F(TrayOnSway, EscHidesTheWindowBehindTheIconAndAClickBringsItBack) {
    const std::string icon = hideWithEsc();
    ASSERT_FALSE(icon.empty());
    const std::size_t from = host_.lineCount();
    ASSERT_TRUE(host_.send("get ToolTip"));
    const auto tip = host_.waitForLine("ToolTip ", from);
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->rfind("ToolTip Tapvani", 0), 0u) << *tip;

    ASSERT_TRUE(host_.send("activate 10 10"));
    EXPECT_TRUE(eventually([this] { return windowsOf(program_.pid()).size() == 1; }))
        << "the window did not come back; the tray printed:\n"
        << host_.text() << "the program printed:\n"
        << program_.read("stderr.txt");
    EXPECT_TRUE(host_.waitForLine("un" + icon)) << "the icon stayed in the tray";

    // And again: the icon comes back with the next Esc.
    ASSERT_FALSE(hideWithEsc().empty());
}

// The tray's right click (ContextMenu: swaybar's tray has no menus of its own) opens the icon's
// menu, and its first entry "显示" brings the window back. Not run yet: with the main window
// hidden the menu opens as a window of its own and, in about two runs of five, closes again at
// once: its window gets a focus-out right after it is shown, and Qt closes a popup that loses
// the focus.
TEST_F(TrayOnSway, DISABLED_TheIconsMenuBringsTheWindowBack) {
    const std::string icon = hideWithEsc();
    ASSERT_FALSE(icon.empty());
    ASSERT_TRUE(host_.send("menu 10 10"));
    // Without a shown window to hang from, the menu is a window of its own, given the focus.
    ASSERT_TRUE(eventually([this] {
        const std::vector<TreeWindow> views = windowsOf(program_.pid());
        return views.size() == 1 && views[0].focused;
    })) << "no menu came up; the tray printed:\n"
        << host_.text() << describe(windowsOf(program_.pid()));
    ASSERT_TRUE(pressKey("Down"));
    ASSERT_TRUE(pressKey("Return"));
    EXPECT_TRUE(host_.waitForLine("un" + icon)) << "the icon stayed in the tray";
    EXPECT_TRUE(eventually([this] {
        const std::vector<TreeWindow> views = windowsOf(program_.pid());
        return views.size() == 1 && views[0].title.rfind(captions::kAppTitle, 0) == 0;
    })) << "the main window did not come back";
}

// The tray goes away (the panel ends) while the window hides behind the icon: within the tray
// watch's second the program puts the window back in reach and says once why.
TEST_F(TrayOnSway, WhenTheTrayEndsTheHiddenWindowComesBackInReach) {
    ASSERT_FALSE(hideWithEsc().empty());
    host_.stop();
    // The main window set aside in sway's scratchpad, and the box saying so.
    EXPECT_TRUE(eventually([&] {
        const std::vector<TreeWindow> windows = windowsOf(program_.pid());
        return windows.size() == 2 && windows.front().inScratchpad &&
               !windows.back().inScratchpad;
    })) << describe(windowsOf(program_.pid()));
}

}  // namespace
}  // namespace tapvane::wltest
