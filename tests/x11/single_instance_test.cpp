// The one-program guard of the X11 backend: in the user's own runtime folder, taken over from a
// killed program, and untouched by whoever holds the name the guard used to have.

#include "platform/x11/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/instance_key.h"
#include "support/temp_folder.h"

namespace tapvane::platform::x11 {
namespace {

namespace fs = std::filesystem;

class Guard : public ::testing::Test {
  protected:
    test::TempFolder tmp;
    std::string programFolder;
    std::string runtime;

    void SetUp() override {
        tmp.makeFolder("program");
        tmp.makeFolder("run");
        programFolder = tmp.path("program");
        runtime = tmp.path("run");
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    }
    // The socket files in the runtime folder.
    std::vector<std::string> sockets() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(runtime)) {
            if (e.is_socket()) {
                out.push_back(e.path().filename().string());
            }
        }
        return out;
    }
    // A later start while `first` answers knocks as the program's event loop does.
    SingleInstanceOutcome secondStart(SingleInstance& first) {
        SingleInstanceOutcome outcome = SingleInstanceOutcome::First;
        std::thread second([&] { outcome = SingleInstance(programFolder, runtime).outcome(); });
        int asked = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (asked == 0 && std::chrono::steady_clock::now() < until) {
            pollfd p{first.fd(), POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                asked += first.takeRequests();
            }
        }
        second.join();
        EXPECT_EQ(asked, 1);
        return outcome;
    }
};

// The name the guard had in the abstract namespace, which any process on the machine can take.
std::string oldAbstractName(const std::string& folder) {
    const std::string uid = std::to_string(getuid());
    return "tapvane-" + uid + "-" + instanceKey(fs::weakly_canonical(folder).string(), uid);
}

int bindAbstract(const std::string& name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    std::memcpy(un.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&un), length), 0) << std::strerror(errno);
    return fd;
}

TEST_F(Guard, TheSocketLivesInThePrivateRuntimeFolderAndALaterStartAsksTheFirst) {
    {
        SingleInstance first(programFolder, runtime);
        ASSERT_EQ(first.outcome(), SingleInstanceOutcome::First) << first.message();
        ASSERT_EQ(sockets().size(), 1u);
        EXPECT_EQ(secondStart(first), SingleInstanceOutcome::AskedTheOther);
        // Another folder is guarded apart.
        tmp.makeFolder("other");
        SingleInstance other(tmp.path("other"), runtime);
        EXPECT_EQ(other.outcome(), SingleInstanceOutcome::First);
    }
    // Gone with the programs.
    EXPECT_TRUE(sockets().empty());
}

// Someone holding the name of the abstract namespace the guard used to take (any user can see it
// in /proc/net/unix and take it first) neither stops the guard nor makes it wait.
TEST_F(Guard, AHolderOfTheOldAbstractNameChangesNothing) {
    const int squatter = bindAbstract(oldAbstractName(programFolder));
    ASSERT_EQ(listen(squatter, 1), 0);
    SingleInstance first(programFolder, runtime);
    EXPECT_EQ(first.outcome(), SingleInstanceOutcome::First) << first.message();
    EXPECT_EQ(secondStart(first), SingleInstanceOutcome::AskedTheOther);
    close(squatter);
}

// A killed program leaves its socket file: the next start takes it over and is then the one a
// further start finds.
TEST_F(Guard, AStaleSocketFileIsTakenOver) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ends as a killed program does: nothing of its own runs on the way out.
        SingleInstance killed(programFolder, runtime);
        _exit(killed.outcome() == SingleInstanceOutcome::First ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(sockets().size(), 1u) << "the killed program left no socket file";

    SingleInstance next(programFolder, runtime);
    EXPECT_EQ(next.outcome(), SingleInstanceOutcome::First) << next.message();
    EXPECT_EQ(secondStart(next), SingleInstanceOutcome::AskedTheOther);
}

// A runtime folder that others could write to, or none: the guard is a name in the abstract
// namespace as before, and still answers a later start.
TEST_F(Guard, WithoutAPrivateRuntimeFolderTheAbstractNameGuards) {
    tmp.makeFolder("open");
    fs::permissions(tmp.path("open"),
                    fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all,
                    fs::perm_options::replace);
    fs::create_directory_symlink(runtime, tmp.path("link"));
    for (const std::string& dir : {std::string(), tmp.path("open"), tmp.path("link"),
                                   std::string("run"), tmp.path("missing")}) {
        SCOPED_TRACE(dir);
        runtime = dir;
        SingleInstance first(programFolder, dir);
        ASSERT_EQ(first.outcome(), SingleInstanceOutcome::First) << first.message();
        EXPECT_EQ(secondStart(first), SingleInstanceOutcome::AskedTheOther);
    }
    // No file was made in any of them.
    runtime = tmp.path("run");
    EXPECT_TRUE(sockets().empty());
    EXPECT_TRUE(fs::is_empty(tmp.path("open")));
}

// A command the desktop runs for a shortcut hands a press to the running program, in the private
// runtime folder and under the abstract name alike; it starts nothing where none runs, and a
// program that takes no presses, or a token that is not one, is refused. A start of an older
// version, which sends no request line, is still shown the window.
TEST_F(Guard, APressReachesTheRunningProgramThroughTheGuard) {
    using linux_desktop::pressInRunningProgram;
    using linux_desktop::PressOutcome;
    // Asks for a press while `first` answers knocks as the program's event loop does.
    const auto press = [&](SingleInstance& first, const std::string& token, bool takes,
                           std::vector<std::string>& taken, int& shown) {
        PressOutcome outcome = PressOutcome::NoAnswer;
        std::thread asking([&] { outcome = pressInRunningProgram(programFolder, token, runtime); });
        std::atomic<bool> done = false;
        std::thread watch([&] {
            asking.join();
            done = true;
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done && std::chrono::steady_clock::now() < until) {
            pollfd p{first.fd(), POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                shown += takes ? first.takeRequests([&](std::string_view t) {
                    taken.emplace_back(t);
                    return t != "116";  // a chord the program does not listen for
                })
                               : first.takeRequests();
            }
        }
        watch.join();
        return outcome;
    };
    for (const std::string& dir : {tmp.path("run"), std::string()}) {
        SCOPED_TRACE(dir);
        runtime = dir;
        EXPECT_EQ(pressInRunningProgram(programFolder, "114:c", runtime), PressOutcome::NotRunning);
        SingleInstance first(programFolder, runtime);
        ASSERT_EQ(first.outcome(), SingleInstanceOutcome::First) << first.message();
        std::vector<std::string> taken;
        int shown = 0;
        EXPECT_EQ(press(first, "114:c", true, taken, shown), PressOutcome::Taken);
        EXPECT_EQ(press(first, "115", true, taken, shown), PressOutcome::Taken);
        EXPECT_EQ(press(first, "116", true, taken, shown), PressOutcome::Refused);
        EXPECT_EQ(press(first, "114:c", false, taken, shown), PressOutcome::Refused);
        EXPECT_EQ(taken, (std::vector<std::string>{"114:c", "115", "116"}));
        EXPECT_EQ(shown, 0);
        for (const std::string& bad :
             std::vector<std::string>{"", "1 2", "a;b", "$(x)", std::string(40, '1')}) {
            EXPECT_EQ(pressInRunningProgram(programFolder, bad, runtime), PressOutcome::Refused)
                << bad;
        }
        EXPECT_EQ(secondStart(first), SingleInstanceOutcome::AskedTheOther);
    }
    // An older start connects and says nothing: it is shown the window all the same.
    runtime = tmp.path("run");
    SingleInstance first(programFolder, runtime);
    ASSERT_EQ(sockets().size(), 1u);
    const int old = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    const std::string file = runtime + "/" + sockets().front();
    std::memcpy(un.sun_path, file.data(), file.size());
    ASSERT_EQ(connect(old, reinterpret_cast<sockaddr*>(&un), sizeof un), 0);
    int shown = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (shown == 0 && std::chrono::steady_clock::now() < until) {
        pollfd p{first.fd(), POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            shown += first.takeRequests();
        }
    }
    EXPECT_EQ(shown, 1);
    char answer[16] = {};
    EXPECT_GT(recv(old, answer, sizeof answer - 1, 0), 0);
    EXPECT_STREQ(answer, "shown\n");
    close(old);
}

}  // namespace
}  // namespace tapvane::platform::x11
