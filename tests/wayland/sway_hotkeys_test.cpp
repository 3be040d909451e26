// The sway hotkeys against a real headless sway, keys pressed on wtype's virtual keyboard.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sway/json.h"
#include "platform/sway/sway_hotkeys.h"
#include "platform/sway/sway_ipc.h"
#include "program_in_session.h"

using namespace tapvane::platform;
using namespace tapvane::platform::sway;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kF3 = 114, kF4 = 115, kF5 = 116, kF6 = 117, kF9 = 120, kF11 = 122, kF12 = 123;
constexpr int kA = 65, kEsc = 27, kPageDown = 34, kCtrl = 17;
// Generous: a loaded machine may be slow, and a pass never waits for it.
constexpr auto kBound = std::chrono::seconds(30);

// What the readings saw.
struct Seen {
    // Asking for a key with [] adds an entry of 0, so a check that counts the entries, or wants a
    // key absent, must not have used [] on that key before.
    std::map<int, int> presses;
    std::map<int, PressModifiers> mods;  // of the latest press of each key
    int wakes = 0;
};

// Binding events as the compositor sends them to any client, and a sentinel binding of its
// own: events come in order, so every event of a press made before the sentinel's has arrived
// once the sentinel's has.
class Watcher {
  public:
    // Events and commands have a connection each, so that the replies to commands don't mix with
    // the events. F10 is taken by the sentinel while a Watcher lives, so a test that uses one must
    // not listen for it.
    explicit Watcher(const std::string& socket) {
        std::string error;
        events_ = IpcConnection::connect(socket, &error);
        commands_ = IpcConnection::connect(socket, &error);
        EXPECT_TRUE(events_ && commands_) << error;
        EXPECT_TRUE(events_->request(ipc::kSubscribe, R"(["binding"])"));
        EXPECT_TRUE(commands_->request(ipc::kRunCommand, "bindsym F10 nop sentinel"));
    }
    ~Watcher() { commands_->request(ipc::kRunCommand, "unbindsym F10"); }

    // The commands of the bindings that ran, up to the sentinel's (not included).
    std::vector<std::string> untilSentinel() {
        std::vector<std::string> seen;
        const auto deadline = SteadyClock::now() + kBound;
        while (SteadyClock::now() < deadline) {
            pollfd p{events_->fd(), POLLIN, 0};
            ::poll(&p, 1, 100);
            std::vector<Message> messages;
            events_->readAvailable(messages);
            for (const Message& m : messages) {
                const auto event = json::parse(m.payload);
                const json::Value* binding = event ? event->get("binding") : nullptr;
                const std::string command = binding ? binding->stringAt("command") : "";
                if (command == "nop sentinel") {
                    return seen;
                }
                // An event without a readable command is kept as an empty string, so it still
                // counts against a test that expects none.
                seen.push_back(command);
            }
        }
        ADD_FAILURE() << "the sentinel's binding never ran";
        return seen;
    }

  private:
    std::unique_ptr<IpcConnection> events_;
    std::unique_ptr<IpcConnection> commands_;
};

// Each test has a state directory of its own, so the files one leaves can't change what the next
// one's open() finds.
struct SwayHotkeysTest : ::testing::Test {
    std::string stateDir;

    void SetUp() override {
        char dir[] = "/tmp/tapvane-sway-state-XXXXXX";
        ASSERT_TRUE(::mkdtemp(dir));
        stateDir = dir;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(stateDir, ec);
    }

    // A failure is recorded here, but only the caller can stop the test, hence the
    // ASSERT_TRUE(keys) after each call.
    std::unique_ptr<SwayHotkeys> open(bool endSilentKeys = true) {
        std::string error;
        auto keys = SwayHotkeys::open({tapvane::wltest::ipcSocket(), stateDir, endSilentKeys}, &error);
        EXPECT_TRUE(keys) << error;
        return keys;
    }
    void type(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"wtype"};
        argv.insert(argv.end(), args.begin(), args.end());
        // Ends only this helper: after a failed run the test goes on, already marked as failed.
        ASSERT_TRUE(tapvane::wltest::run(argv));
    }

    // Reads as the hotkey poll does, front end included (wait for the descriptor, hand the
    // events in, take a reading), until `done` or the bound; false when the bound came first.
    static bool readUntil(SwayHotkeys& keys, Seen& seen, const std::function<bool()>& done) {
        keys.onKeyActivity([&seen] { ++seen.wakes; });
        const auto deadline = SteadyClock::now() + kBound;
        while (SteadyClock::now() < deadline) {
            // The timeout is short because refresh() has to run without events as well: a key that
            // stopped repeating ends with no event to tell of it.
            pollfd p{keys.fd(), POLLIN, 0};
            ::poll(&p, 1, 20);
            if (p.revents & POLLIN) {
                keys.processEvents();
            }
            keys.refresh();
            // All codes are asked, not just the listened ones, so a press nobody expected ends up
            // in seen too.
            for (int vk = 0; vk < 256; ++vk) {
                if (keys.wentDown(vk)) {
                    ++seen.presses[vk];
                    seen.mods[vk] = keys.modifiersAtPress(vk);
                }
            }
            if (done()) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace

// Each case types its chord and then F9. Events keep their order, so F9's press proves that the
// chord's has been read, or that there was none, without waiting out the bound.
TEST_F(SwayHotkeysTest, EachPressArrivesOnceWithTheModifiersItWasPressedWith) {
    auto keys = open();
    ASSERT_TRUE(keys);
    // Each entry is key, Ctrl, Shift: F3 is wanted plain and with Ctrl, F4 only with Shift.
    keys->listenFor({{kF3, false, false}, {kF3, true, false}, {kF4, false, true},
                     {kA, true, true}, {kPageDown, false, true}, {kF9, false, false}});
    const struct {
        std::vector<std::string> args;
        int vk;  // 0: no press of a listened chord
        PressModifiers mods;
    } cases[] = {
        {{"-k", "F3"}, kF3, {false, false}},
        {{"-M", "ctrl", "-k", "F3", "-m", "ctrl"}, kF3, {true, false}},
        {{"-M", "shift", "-k", "F4", "-m", "shift"}, kF4, {false, true}},
        {{"-M", "ctrl", "-M", "shift", "-k", "a", "-m", "shift", "-m", "ctrl"}, kA, {true, true}},
        {{"-M", "shift", "-k", "Next", "-m", "shift"}, kPageDown, {false, true}},
        // Chords nobody listens for stay with the focused program.
        {{"-k", "F4"}, 0, {}},
        {{"-M", "ctrl", "-k", "a", "-m", "ctrl"}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() > 2 ? 3 : 1]);
        Seen seen;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-k", "F9"});
        type(args);
        ASSERT_TRUE(readUntil(*keys, seen, [&] { return seen.presses[kF9] == 1; }));
        if (c.vk == 0) {
            EXPECT_EQ(seen.presses.size(), 1u);  // the sentinel's alone
            continue;
        }
        EXPECT_EQ(seen.presses[c.vk], 1);
        EXPECT_EQ(seen.mods[c.vk], c.mods);
        EXPECT_GE(seen.wakes, 1);
        ASSERT_TRUE(readUntil(*keys, seen, [&] { return !keys->anyDown(); }));
    }
}

// A held key comes as a stream of binding events; they must add up to one press that lasts until
// the release.
TEST_F(SwayHotkeysTest, AHeldKeyStaysDownThroughItsRepeatsUntilItsRelease) {
    // Only the release binding can end the key here.
    auto keys = open(/*endSilentKeys=*/false);
    ASSERT_TRUE(keys);
    keys->listenFor({{kF3, true, false}});
    // Held past the keyboard's repeat delay, so the compositor repeats the binding meanwhile.
    const pid_t typist = tapvane::wltest::spawn({"wtype", "-M", "ctrl", "-P", "F3", "-s", "1500", "-p",
                                         "F3", "-m", "ctrl"});
    Seen seen;
    ASSERT_TRUE(readUntil(*keys, seen, [&] { return seen.presses[kF3] == 1; }));
    EXPECT_TRUE(keys->isDown(kF3));
    EXPECT_TRUE(keys->isDown(kCtrl));
    EXPECT_EQ(seen.mods[kF3], (PressModifiers{true, false}));
    ASSERT_TRUE(readUntil(*keys, seen, [&] { return !keys->isDown(kF3); }));
    // Asked without a new reading: Ctrl ends together with F3, though wtype lets go of it only
    // afterwards.
    EXPECT_FALSE(keys->isDown(kCtrl));
    EXPECT_FALSE(keys->anyDown());
    EXPECT_EQ(seen.presses[kF3], 1);  // the repeats were no new presses
    EXPECT_TRUE(tapvane::wltest::waitFor(typist));
}

// The counterpart of the test above, with endSilentKeys left on: no release event will come, so
// the key can end only by the silence after its last repeat.
TEST_F(SwayHotkeysTest, AKeyWhoseReleaseTheCompositorDropsEndsWhenItStopsRepeating) {
    auto keys = open();
    ASSERT_TRUE(keys);
    keys->listenFor({{kF3, false, false}});
    // Another key going down while F3 is held makes sway forget F3's release binding and
    // stop repeating it.
    const pid_t typist = tapvane::wltest::spawn({"wtype", "-P", "F3", "-s", "200", "-k", "x", "-s", "100",
                                         "-p", "F3"});
    Seen seen;
    ASSERT_TRUE(readUntil(*keys, seen, [&] { return seen.presses[kF3] == 1; }));
    ASSERT_TRUE(readUntil(*keys, seen, [&] { return !keys->anyDown(); }));
    // Two would mean that a gap between repeats was taken for the end and the next repeat for a
    // new press.
    EXPECT_EQ(seen.presses[kF3], 1);
    EXPECT_TRUE(tapvane::wltest::waitFor(typist));
}

TEST_F(SwayHotkeysTest, TheBindingsFollowTheSetAndTheMainWindow) {
    auto keys = open();
    ASSERT_TRUE(keys);
    // A bound key gets a release binding for each of the four Ctrl and Shift combinations,
    // whatever chords ask for it, so the release is caught even if the modifiers changed since the
    // press.
    const std::vector<std::string> releasesOfF3 = {"--release Ctrl+F3", "--release Ctrl+Shift+F3",
                                                   "--release F3", "--release Shift+F3"};
    keys->listenFor({{kEsc, false, false}, {kEsc, false, true}, {kF3, false, false},
                     {kF11, false, false}, {kF12, false, false}});
    std::vector<std::string> expected = releasesOfF3;
    for (const char* key : {"F11", "F12"}) {
        for (const char* m : {"", "Ctrl+", "Ctrl+Shift+", "Shift+"}) {
            expected.push_back(std::string("--release ") + m + key);
        }
    }
    expected.insert(expected.end(), {"F11", "F12", "F3"});
    // The lists are compared in sorted order: a dash sorts before F, so the releases lead. Here
    // that is 3 keys with 4 releases and 1 press each, 15 in all.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys->bindings(), expected);  // Esc stays with the focused program

    keys->setMainWindowShown(false);
    std::vector<std::string> hidden = releasesOfF3;
    hidden.push_back("F3");
    EXPECT_EQ(keys->bindings(), hidden);
    keys->setMainWindowShown(true);
    EXPECT_EQ(keys->bindings(), expected);

    // F3 given back, F4 taken: pressing both reports F4 alone.
    keys->listenFor({{kF4, false, false}});
    EXPECT_EQ(keys->bindings(), (std::vector<std::string>{"--release Ctrl+F4", "--release Ctrl+Shift+F4",
                                                           "--release F4", "--release Shift+F4", "F4"}));
    type({"-k", "F3", "-k", "F4"});
    Seen seen;
    ASSERT_TRUE(readUntil(*keys, seen, [&] { return seen.presses[kF4] == 1; }));
    // F3 was typed first, so its event would have been read before F4's. count() is used because
    // [] would add the entry.
    EXPECT_EQ(seen.presses.count(kF3), 0u);

    keys->listenFor({});
    EXPECT_TRUE(keys->bindings().empty());
    EXPECT_FALSE(std::filesystem::exists(keys->stateFile()));
}

// Esc has no binding in the compositor, so the window passes its presses in through
// keyFromWindow(). Nothing is typed here: the test plays the window.
TEST_F(SwayHotkeysTest, EscFromTheProgramsOwnWindowIsAKeyLikeAnyOther) {
    auto keys = open();
    ASSERT_TRUE(keys);
    keys->listenFor({{kEsc, false, false}, {kEsc, false, true}, {kF3, false, false}});
    Seen seen;
    keys->onKeyActivity([&seen] { ++seen.wakes; });
    keys->keyFromWindow(kEsc, {false, true}, true);
    keys->keyFromWindow(kEsc, {false, true}, true);  // the window's auto-repeat
    EXPECT_EQ(seen.wakes, 1);
    keys->refresh();
    EXPECT_TRUE(keys->wentDown(kEsc));
    EXPECT_EQ(keys->modifiersAtPress(kEsc), (PressModifiers{false, true}));
    EXPECT_TRUE(keys->isDown(16));
    keys->listenFor({{kF4, false, false}});  // the set changes while Esc is held
    // A press shows in one reading only, so this second refresh() clears wentDown(), while
    // isDown() lasts until the window reports the release, even with Esc no longer in the set.
    keys->refresh();
    EXPECT_FALSE(keys->wentDown(kEsc));
    EXPECT_TRUE(keys->isDown(kEsc));
    keys->keyFromWindow(kEsc, {false, true}, false);
    keys->refresh();
    EXPECT_FALSE(keys->anyDown());
}

// Runs once for each way the program can end: by the destructor, and by the signal path, which
// must do the whole job alone.
TEST_F(SwayHotkeysTest, NoBindingIsLeftWhenItEnds) {
    for (const bool onSignal : {false, true}) {
        SCOPED_TRACE(onSignal ? "signal path" : "destructor");
        Watcher watcher(tapvane::wltest::ipcSocket());
        auto keys = open();
        ASSERT_TRUE(keys);
        keys->listenFor({{kF5, false, false}, {kF5, true, false}});
        const std::string stateFile = keys->stateFile();
        EXPECT_TRUE(std::filesystem::exists(stateFile));
        type({"-k", "F5", "-k", "F10"});
        EXPECT_EQ(watcher.untilSentinel().size(), 2u);  // F5's press and release

        if (onSignal) {
            keys->removeAllBindingsOnSignal();
            EXPECT_FALSE(std::filesystem::exists(stateFile));
            // Gives up ownership without destroying the object; otherwise its destructor would run
            // too and could hide what the signal path had left behind.
            keys.release();  // the program ends here, by the signal
        } else {
            keys.reset();
        }
        EXPECT_FALSE(std::filesystem::exists(stateFile));
        type({"-k", "F5", "-M", "ctrl", "-k", "F5", "-m", "ctrl", "-k", "F10"});
        EXPECT_EQ(watcher.untilSentinel(), std::vector<std::string>{});
    }
}

// A forked child sets the binding and is killed with SIGKILL, so none of its own cleanup runs;
// then this process opens on the same state directory and must clear up after it.
TEST_F(SwayHotkeysTest, TheNextStartRemovesTheBindingsOfAKilledProgram) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(ready[0]);
        std::string error;
        auto keys = SwayHotkeys::open({tapvane::wltest::ipcSocket(), stateDir, true}, &error);
        if (keys) {
            keys->listenFor({{kF6, false, false}});
            // The byte tells the parent that the binding is in place; '0' marks a child that
            // opened but bound nothing.
            const char byte = keys->bindings().empty() ? '0' : '1';
            (void)!::write(ready[1], &byte, 1);
            for (;;) {
                ::pause();
            }
        }
        ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    // If open() failed, the child exits without writing, and as the parent has closed its own
    // write end, read() returns 0 instead of blocking.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(byte, '1');
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    Watcher watcher(tapvane::wltest::ipcSocket());
    // The command of each binding carries its owner's process id: for 1234 it begins with "nop
    // tapvane:1234:".
    const std::string mark = "nop tapvane:" + std::to_string(holder) + ":";
    type({"-k", "F6", "-k", "F10"});
    const std::vector<std::string> left = watcher.untilSentinel();
    ASSERT_EQ(left.size(), 2u);  // the killed program's bindings outlive it
    EXPECT_TRUE(left[0].starts_with(mark)) << left[0];

    // Opening alone must do the clearing: listenFor() is not called on this object.
    auto keys = open();
    ASSERT_TRUE(keys);
    EXPECT_FALSE(std::filesystem::exists(stateDir + "/tapvane-sway-" + std::to_string(holder)));
    type({"-k", "F6", "-k", "F10"});
    EXPECT_EQ(watcher.untilSentinel(), std::vector<std::string>{});
}
