// The portal backend against a fake portal (fake_portal.cpp) on a session bus of these tests
// alone: what the program asks the portal, in what order and with which arguments, and what it
// does with each answer.

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/key_sequence.h"
#include "model/key_table.h"
#include "platform/portal/portal_bus.h"
#include "platform/portal/portal_hotkeys.h"
#include "platform/portal/portal_input.h"
#include "support/session_bus.h"

namespace tapvane::platform::portal {
namespace {

using testsupport::kBusPatience;
using testsupport::LineProcess;
using testsupport::SessionBus;
namespace fs = std::filesystem;

// Key codes as Chord takes them, of the same kind as the vk constants. They are not the codes
// NotifyKeyboardKeycode takes, which the modifier and paste tests below expect.
constexpr int kF3 = 114;
constexpr int kF4 = 115;

// Each test that needs the fake portal starts its own, so it can choose the version and begin with
// an empty list of calls. The bus daemon is shared by the suite. The hotkeys and the input are
// built on *bus_, so bus_ is declared before them and outlives them.
class PortalTest : public ::testing::Test {
  protected:
    // PortalInputTest inherits this static pair and the pointer. The suites run one after another,
    // so each gets its own daemon and leaves the pointer null for the next.
    static void SetUpTestSuite() { sessionBus_ = new SessionBus(TAPVANE_DBUS_DAEMON); }
    static void TearDownTestSuite() {
        delete sessionBus_;
        sessionBus_ = nullptr;
    }

    // Starts the fake portal, then connects as the program does.
    void startPortal(int shortcutsVersion, bool bindOnly = false) {
        ASSERT_TRUE(sessionBus_->running());
        std::vector<std::string> args{TAPVANE_FAKE_PORTAL, "--shortcuts-version",
                                      std::to_string(shortcutsVersion)};
        if (bindOnly) {
            args.push_back("--bind-only");
        }
        fake_ = std::make_unique<LineProcess>(args);
        // The connection is opened after the fake says it is ready, so the program's side finds
        // the portal's name already on the bus.
        ASSERT_TRUE(fake_->waitForLine("ready"));
        std::string error;
        bus_ = PortalBus::open(&error);
        ASSERT_TRUE(bus_) << error;
    }

    void TearDown() override {
        // Both work through *bus_, so they go first. The connection then gets one more turn for
        // what their closing left, and the fake goes last. Everything here accepts null, as a test
        // may have opened no bus or may have called TearDown itself already.
        hotkeys_.reset();
        input_.reset();
        if (bus_) {
            bus_->processEvents();
        }
        bus_.reset();
        fake_.reset();
    }

    // Reads the program's side of the bus until `done` holds; false after kBusPatience.
    template <typename Done>
    bool pumpUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + kBusPatience;
        // The condition is asked before the deadline, so one that already holds returns at once
        // without touching the bus.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            bus_->processEvents();
            pollfd fd{bus_->fd(), POLLIN, 0};
            // Wakes on bus traffic or after 20 ms. The timeout matters for conditions on the
            // fake's printed output, which does not make the bus readable.
            poll(&fd, 1, 20);
        }
        return true;
    }

    // The calls the fake portal printed, from the `from`th on, without the "call " prefix.
    std::vector<std::string> calls(std::size_t from = 0) {
        // Parses the fake's whole output afresh each time. The index counts calls, not lines, so
        // "ready" and "done" lines do not shift it. A start at or past the end gives an empty
        // list.
        std::vector<std::string> all;
        std::istringstream text(fake_->text());
        for (std::string line; std::getline(text, line);) {
            if (line.rfind("call ", 0) == 0) {
                all.push_back(line.substr(5));
            }
        }
        return from < all.size() ? std::vector<std::string>(all.begin() + from, all.end())
                                 : std::vector<std::string>{};
    }
    std::string callsText(std::size_t from = 0) {
        std::string text;
        for (const std::string& c : calls(from)) {
            text += c + "\n";
        }
        return text;
    }
    // Lets everything the fake sent before now arrive: a call's answer comes after it.
    void sync() {
        // The version is thrown away; the round trip is what counts. processEvents then hands out
        // the signals that came in ahead of the answer.
        bus_->version("org.freedesktop.portal.GlobalShortcuts");
        bus_->processEvents();
    }
    // Waits until the fake has printed at least `n` calls.
    bool waitForCalls(std::size_t n) {
        // Extra calls do not fail here, so the tests compare the exact list or its size
        // afterwards.
        return pumpUntil([&] { return calls().size() >= n; });
    }
    // Sends a command to the fake and waits until it was carried out.
    void command(const std::string& line) {
        // Counted before sending, so the "done" line of an earlier, identical command is not taken
        // for this one's. That line means the fake has acted, not that the program has seen the
        // signal: follow with pumpUntil or sync where that matters.
        const std::size_t before = fake_->lineCount();
        ASSERT_TRUE(fake_->send(line));
        ASSERT_TRUE(fake_->waitForLine("done " + line, before));
    }

    std::unique_ptr<PortalHotkeys> openHotkeys() {
        auto h = std::make_unique<PortalHotkeys>(*bus_, PortalHotkeys::Options{});
        // Set before the first listenFor, so changes_ counts from the first set of chords on.
        h->onChange([this] { ++changes_; });
        return h;
    }
    // Tells the hotkeys `chords` and waits until the portal's answers are all in.
    void listen(const std::vector<Chord>& chords) {
        hotkeys_->listenFor(chords);
        // listenFor returns before the portal has answered, and the answers arrive while the bus
        // is pumped. Reading unbound() or problem() before settling() ends would show a state
        // halfway.
        ASSERT_TRUE(pumpUntil([&] { return !hotkeys_->settling(); })) << callsText();
    }

    // The path contains the connection's own bus name, which differs from run to run, so the
    // expected calls are built around it.
    std::string session() const { return bus_->sessionPath("tapvane"); }

    static SessionBus* sessionBus_;
    std::unique_ptr<LineProcess> fake_;
    std::unique_ptr<PortalBus> bus_;
    std::unique_ptr<PortalHotkeys> hotkeys_;
    std::unique_ptr<PortalInput> input_;
    int changes_ = 0;
};

SessionBus* PortalTest::sessionBus_ = nullptr;

TEST_F(PortalTest, ShortcutIdsAndTriggersFollowTheChord) {
    struct Case {
        Chord chord;
        const char* id;
        const char* trigger;
    };
    // The flags of a Chord are Ctrl, then Shift. Letters go out in lower case ('A' gives "a") and
    // Page Up under its keysym name, Prior. A modifier alone gives an empty id and trigger. No
    // portal is needed, as both functions are static.
    const Case cases[] = {
        {{kF3, false, false}, "tapvane-F3", "F3"},
        {{kF3, true, false}, "tapvane-Ctrl+F3", "CTRL+F3"},
        {{vk::kPageUp, false, true}, "tapvane-Shift+Prior", "SHIFT+Prior"},
        {{'A', true, true}, "tapvane-Ctrl+Shift+a", "CTRL+SHIFT+a"},
        {{vk::kCtrl, false, false}, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PortalHotkeys::shortcutId(c.chord), c.id);
        EXPECT_EQ(PortalHotkeys::trigger(c.chord), c.trigger);
    }
}

// As documented (version 2): a session, then BindShortcuts, then ListShortcuts; a new
// set is a new BindShortcuts on the same session.
TEST_F(PortalTest, BindsThroughBindShortcutsAndRebindsOnTheSameSession) {
    startPortal(2);
    hotkeys_ = openHotkeys();
    EXPECT_EQ(hotkeys_->version(), 2u);
    // Esc is listened for but neither offered to the portal nor counted as unbound: the request
    // below names two shortcuts for three chords, and unbound() is empty.
    listen({{kF3, false, false}, {kF3, true, false}, {vk::kEsc, false, false}});
    const std::string s = session();
    // Each request takes the next handle token from one counter, here 1 to 3, while the session's
    // token stays "tapvane". Adding a request shifts the numbers of those after it.
    const std::vector<std::string> expected = {
        "GlobalShortcuts.CreateSession {handle_token: \"tapvane_1\", session_handle_token: "
        "\"tapvane\"}",
        "GlobalShortcuts.BindShortcuts \"" + s +
            "\", [(\"tapvane-F3\", {description: \"Tapvanix F3\", preferred_trigger: \"F3\"}), "
            "(\"tapvane-Ctrl+F3\", {description: \"Tapvanix Ctrl+F3\", preferred_trigger: "
            "\"CTRL+F3\"})], \"\", {handle_token: \"tapvane_2\"}",
        "GlobalShortcuts.ListShortcuts \"" + s + "\", {handle_token: \"tapvane_3\"}",
    };
    EXPECT_EQ(calls(), expected);
    EXPECT_TRUE(hotkeys_->unbound().empty());
    EXPECT_TRUE(hotkeys_->problem().empty());

    listen({{kF3, false, false}, {vk::kPageUp, false, true}});
    // Skips the three calls of the first round. The two left show that no new session was made.
    // Shift+Prior comes before F3 although it was listened for second, so the order in the request
    // is not the caller's.
    const std::vector<std::string> rebound = calls(3);
    ASSERT_EQ(rebound.size(), 2u) << callsText();
    EXPECT_EQ(rebound[0],
              "GlobalShortcuts.BindShortcuts \"" + s +
                  "\", [(\"tapvane-Shift+Prior\", {description: \"Tapvanix Shift+Prior\", "
                  "preferred_trigger: \"SHIFT+Prior\"}), (\"tapvane-F3\", {description: "
                  "\"Tapvanix F3\", preferred_trigger: \"F3\"})], \"\", {handle_token: "
                  "\"tapvane_4\"}");
    EXPECT_EQ(rebound[1].rfind("GlobalShortcuts.ListShortcuts", 0), 0u);
    EXPECT_TRUE(hotkeys_->unbound().empty());
}

// The older draft (Plasma 5.27): the shortcuts go with CreateSession, BindShortcuts is never
// called, and a new set is a new session under the same token once the old one is closed.
TEST_F(PortalTest, OlderDraftRegistersInCreateSessionAndRenewsTheSession) {
    startPortal(1);
    hotkeys_ = openHotkeys();
    EXPECT_EQ(hotkeys_->version(), 1u);
    listen({{kF3, false, false}});
    const std::string s = session();
    std::vector<std::string> expected = {
        "GlobalShortcuts.CreateSession {handle_token: \"tapvane_1\", session_handle_token: "
        "\"tapvane\", shortcuts: [(\"tapvane-F3\", {description: \"Tapvanix F3\", "
        "preferred_trigger: \"F3\"})]}",
        "GlobalShortcuts.ListShortcuts \"" + s + "\", {handle_token: \"tapvane_2\"}",
    };
    EXPECT_EQ(calls(), expected);
    EXPECT_TRUE(hotkeys_->unbound().empty());

    listen({{kF3, false, false}, {kF4, false, false}});
    // The old session has to be closed first, because the new one takes the same token and so the
    // same path. Close carries no handle token, so the numbering goes on from 2 to 3.
    expected = {
        "Session.Close " + s,
        "GlobalShortcuts.CreateSession {handle_token: \"tapvane_3\", session_handle_token: "
        "\"tapvane\", shortcuts: [(\"tapvane-F3\", {description: \"Tapvanix F3\", "
        "preferred_trigger: \"F3\"}), (\"tapvane-F4\", {description: \"Tapvanix F4\", "
        "preferred_trigger: \"F4\"})]}",
        "GlobalShortcuts.ListShortcuts \"" + s + "\", {handle_token: \"tapvane_4\"}",
    };
    EXPECT_EQ(calls(2), expected);
    EXPECT_TRUE(hotkeys_->unbound().empty());

    // Shows that the renewed session's signals still reach the hotkeys, through a chord the first
    // session did not have.
    command("activate tapvane-F4");
    ASSERT_TRUE(pumpUntil([&] {
        hotkeys_->refresh();
        return hotkeys_->wentDown(kF4);
    }));
}

// Version 1 with a backend that ignores CreateSession's shortcuts (GNOME 48, Plasma 6): nothing
// listed, so they are bound with BindShortcuts, on the same session from then on.
TEST_F(PortalTest, OlderPortalListingNothingIsBoundWithBindShortcuts) {
    startPortal(1, true);
    hotkeys_ = openHotkeys();
    listen({{kF3, false, false}});
    const std::string s = session();
    const std::vector<std::string> methods = [&] {
        std::vector<std::string> m;
        for (const std::string& c : calls()) {
            // Keeps the method name up to the first space: "GlobalShortcuts.ListShortcuts \"...\""
            // becomes "GlobalShortcuts.ListShortcuts".
            m.push_back(c.substr(0, c.find(' ')));
        }
        return m;
    }();
    EXPECT_EQ(methods, (std::vector<std::string>{
                           "GlobalShortcuts.CreateSession", "GlobalShortcuts.ListShortcuts",
                           "GlobalShortcuts.BindShortcuts", "GlobalShortcuts.ListShortcuts"}));
    EXPECT_TRUE(hotkeys_->unbound().empty());

    listen({{kF4, false, false}});
    // The first round took four calls. This one takes two, so CreateSession is not tried again
    // once BindShortcuts has been found to work.
    const std::vector<std::string> rebound = calls(4);
    ASSERT_EQ(rebound.size(), 2u) << callsText();
    EXPECT_EQ(rebound[0].rfind("GlobalShortcuts.BindShortcuts \"" + s + "\", [(\"tapvane-F4\"", 0),
              0u)
        << rebound[0];
    EXPECT_TRUE(hotkeys_->unbound().empty());
}

TEST_F(PortalTest, ActivatedIsAPressAndDeactivatedItsRelease) {
    startPortal(2);
    hotkeys_ = openHotkeys();
    int wakes = 0;
    hotkeys_->onKeyActivity([&] { ++wakes; });
    listen({{kF3, false, false}, {kF3, true, false}});

    command("activate tapvane-Ctrl+F3");
    ASSERT_TRUE(pumpUntil([&] { return wakes == 1; }));
    // The signal wakes the program, and refresh() takes the reading that wentDown and isDown then
    // answer from.
    hotkeys_->refresh();
    EXPECT_TRUE(hotkeys_->wentDown(kF3));
    EXPECT_EQ(hotkeys_->modifiersAtPress(kF3), (PressModifiers{true, false}));
    EXPECT_TRUE(hotkeys_->isDown(kF3));
    // The fake activated a shortcut, not keys, so Ctrl counts as down because it is part of the
    // chord.
    EXPECT_TRUE(hotkeys_->isDown(vk::kCtrl));
    EXPECT_FALSE(hotkeys_->isDown(vk::kShift));

    // Held: down at every reading, but pressed only once, whatever the portal repeats.
    command("activate tapvane-Ctrl+F3");
    // A repeated activation wakes nobody, so there is no event to wait for. The round trip makes
    // sure the signal has arrived before the reading.
    sync();
    hotkeys_->refresh();
    EXPECT_FALSE(hotkeys_->wentDown(kF3));
    EXPECT_TRUE(hotkeys_->isDown(kF3));
    EXPECT_TRUE(hotkeys_->anyDown());

    command("deactivate tapvane-Ctrl+F3");
    ASSERT_TRUE(pumpUntil([&] {
        // A release shows at a reading, so each turn of the loop takes a new one.
        hotkeys_->refresh();
        return !hotkeys_->isDown(kF3);
    }));
    EXPECT_FALSE(hotkeys_->anyDown());

    // A tap between two readings is down in the next reading only.
    command("activate tapvane-F3");
    command("deactivate tapvane-F3");
    sync();
    // One wake for the first Ctrl+F3 and one for this tap: neither the repeat nor the releases
    // added any. Both signals of the tap are in before the single refresh() below, which must
    // still show the press.
    ASSERT_EQ(wakes, 2);
    hotkeys_->refresh();
    EXPECT_TRUE(hotkeys_->wentDown(kF3));
    EXPECT_EQ(hotkeys_->modifiersAtPress(kF3), (PressModifiers{false, false}));
    hotkeys_->refresh();
    EXPECT_FALSE(hotkeys_->isDown(kF3));
    EXPECT_EQ(wakes, 2);
}

TEST_F(PortalTest, ATriggerTheDesktopKeepsIsReportedUnbound) {
    startPortal(2);
    command("refuse-trigger CTRL+F4");
    hotkeys_ = openHotkeys();
    listen({{kF3, false, false}, {kF4, true, false}});
    EXPECT_EQ(hotkeys_->unbound(), (std::vector<Chord>{{kF4, true, false}}));
    // A trigger the desktop keeps concerns that chord alone. problem() is for a portal or session
    // that fails as a whole.
    EXPECT_TRUE(hotkeys_->problem().empty());
    EXPECT_GT(changes_, 0);
}

// Asked to check with KWin's shortcut service where there is none (another desktop, a KWin
// without it), the hotkeys settle on what the portal listed.
TEST_F(PortalTest, WithoutKWinsShortcutServiceThePortalsListStands) {
    startPortal(2);
    command("refuse-trigger CTRL+F4");
    // The second option asks for the check with KWin. This bus has no such service, and listen()
    // would time out if the hotkeys waited for its answer.
    hotkeys_ = std::make_unique<PortalHotkeys>(*bus_, PortalHotkeys::Options{"tapvane", true});
    listen({{kF3, false, false}, {kF4, true, false}});
    EXPECT_EQ(hotkeys_->unbound(), (std::vector<Chord>{{kF4, true, false}}));
    EXPECT_TRUE(hotkeys_->problem().empty());
}

TEST_F(PortalTest, ARefusedSessionLeavesEveryHotkeyUnboundAndIsAskedAgainOnTheNextChange) {
    // The portal's response codes for a request the user cancelled (1) and one that ended some
    // other way (2). Both must be handled alike.
    for (const char* code : {"1", "2"}) {
        SCOPED_TRACE(code);
        startPortal(2);
        command(std::string("refuse ") + code);
        hotkeys_ = openHotkeys();
        listen({{kF3, false, false}});
        // CreateSession alone: after the refusal, nothing is bound or listed.
        EXPECT_EQ(calls().size(), 1u) << callsText();
        EXPECT_FALSE(hotkeys_->problem().empty());
        EXPECT_EQ(hotkeys_->unbound(), (std::vector<Chord>{{kF3, false, false}}));

        listen({{kF3, false, false}, {kF4, false, false}});
        // The fake refuses one request and then answers normally, so the new set runs the full
        // round of CreateSession, BindShortcuts and ListShortcuts.
        EXPECT_EQ(calls(1).size(), 3u) << callsText();
        EXPECT_TRUE(hotkeys_->problem().empty());
        EXPECT_TRUE(hotkeys_->unbound().empty());
        // Ends this round so that the next starts with a new fake and connection. The framework
        // calls TearDown again after the last round, when there is nothing left to reset.
        TearDown();
    }
}

TEST_F(PortalTest, ASessionTheDesktopClosesIsReported) {
    startPortal(2);
    hotkeys_ = openHotkeys();
    bool closed = false;
    hotkeys_->onSessionClosed([&] { closed = true; });
    listen({{kF3, false, false}});
    command("activate tapvane-F3");
    command("close shortcuts");
    ASSERT_TRUE(pumpUntil([&] { return closed; }));
    EXPECT_FALSE(hotkeys_->problem().empty());
    EXPECT_EQ(hotkeys_->unbound(), (std::vector<Chord>{{kF3, false, false}}));
    // The key held when the session went is let go.
    hotkeys_->refresh();
    // The press was not read before the session closed, so the first reading may still show it, as
    // with a tap. By the second it must be gone.
    hotkeys_->refresh();
    EXPECT_FALSE(hotkeys_->isDown(kF3));
}

TEST_F(PortalTest, WithoutAPortalNothingIsAskedAndTheReasonIsGiven) {
    ASSERT_TRUE(sessionBus_->running());
    std::string error;
    // The bus runs but no fake was started, so connecting works and the missing portal shows up as
    // version 0.
    bus_ = PortalBus::open(&error);
    ASSERT_TRUE(bus_) << error;
    hotkeys_ = openHotkeys();
    EXPECT_EQ(hotkeys_->version(), 0u);
    listen({{kF3, false, false}});
    EXPECT_FALSE(hotkeys_->problem().empty());
    EXPECT_EQ(hotkeys_->unbound(), (std::vector<Chord>{{kF3, false, false}}));

    input_ = std::make_unique<PortalInput>(*bus_, PortalInput::Options{});
    input_->start();
    // Checked without pumping the bus: with no portal there, start() fails before it returns.
    EXPECT_EQ(input_->state(), PortalInput::State::Failed);
    EXPECT_FALSE(input_->problem().empty());
}

class PortalInputTest : public PortalTest {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tapvane-portal-state-XXXXXX";
        // mkdtemp writes the folder's name into the pattern, which therefore has to be an array.
        // The folder lasts for the whole test, so a second openInput() finds the token the first
        // one saved.
        folder_ = mkdtemp(pattern);
    }
    void TearDown() override {
        // The base goes first, so that the input is gone before its folder is removed. The
        // error_code overload keeps a failed removal from throwing.
        PortalTest::TearDown();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::unique_ptr<PortalInput> openInput() {
        auto input = std::make_unique<PortalInput>(
            *bus_, PortalInput::Options{(folder_ / "tapvanix").string(), true});
        input->start();
        // Returns on a failed start too, and the caller checks which state it got. EXPECT is used
        // because ASSERT cannot return from a function with a result.
        EXPECT_TRUE(pumpUntil([&] { return input->state() != PortalInput::State::Starting; }))
            << callsText();
        return input;
    }
    std::string token() {
        std::ifstream in(folder_ / "tapvanix" / "remote-desktop-token");
        std::string t;
        // With no file the read fails and the string stays empty, which is how a test sees that no
        // token was saved.
        std::getline(in, t);
        return t;
    }
    fs::path folder_;
};

TEST_F(PortalInputTest, StartsOnceAndKeepsTheConsentForTheNextStart) {
    startPortal(2);
    input_ = openInput();
    ASSERT_EQ(input_->state(), PortalInput::State::Ready) << input_->problem();
    // The session's token comes from the same counter as the request tokens and takes 1, so the
    // four requests have 2 to 5. In the portal's terms, device types 3 is keyboard (1) plus
    // pointer (2), source type 1 is monitors, and persist mode 2 keeps the consent until it is
    // revoked.
    std::string s = bus_->sessionPath("tapvane_1");
    std::vector<std::string> expected = {
        "RemoteDesktop.CreateSession {handle_token: \"tapvane_2\", session_handle_token: "
        "\"tapvane_1\"}",
        "RemoteDesktop.SelectDevices \"" + s +
            "\", {handle_token: \"tapvane_3\", types: 3, persist_mode: 2}",
        "ScreenCast.SelectSources \"" + s +
            "\", {handle_token: \"tapvane_4\", types: 1, multiple: true}",
        "RemoteDesktop.Start \"" + s + "\", \"\", {handle_token: \"tapvane_5\"}",
    };
    EXPECT_EQ(calls(), expected);
    // Each stream has its id, the monitor's origin and its size. The left one lies wholly at
    // negative x, from -1280 up to 0.
    EXPECT_EQ(input_->streams(),
              (std::vector<Stream>{{51, {-1280, 0}, 1280, 1024}, {52, {0, 0}, 1920, 1080}}));
    EXPECT_EQ(token(), "granted-1");

    // The next start (of the program) hands the token back, and keeps the new one.
    input_.reset();
    input_ = openInput();
    ASSERT_EQ(input_->state(), PortalInput::State::Ready);
    // The counter belongs to the connection, which is still the same one. The session takes 6,
    // CreateSession 7 and SelectDevices 8.
    s = bus_->sessionPath("tapvane_6");
    EXPECT_NE(callsText().find("RemoteDesktop.SelectDevices \"" + s +
                               "\", {handle_token: \"tapvane_8\", types: 3, persist_mode: 2, "
                               "restore_token: \"granted-1\"}"),
              std::string::npos)
        << callsText();
    EXPECT_EQ(token(), "granted-2");
}

TEST_F(PortalInputTest, PointsOnEachMonitorThroughItsStreamAndClicks) {
    startPortal(2);
    input_ = openInput();
    ASSERT_EQ(input_->state(), PortalInput::State::Ready);
    const std::size_t start = calls().size();
    const std::string s = bus_->sessionPath("tapvane_1");
    input_->moveTo({-100, 50});  // on the left monitor, at a negative origin
    input_->moveTo({300, 200});
    input_->moveTo({5000, -10});  // beyond every monitor: the nearest edge
    input_->press(Button::Left);
    input_->release(Button::Left);
    input_->press(Button::Right);
    input_->release(Button::Right);
    ASSERT_TRUE(waitForCalls(start + 7));
    const std::string head = "\"" + s + "\", {}, ";
    // Coordinates are relative to the stream's monitor, plus a quarter: -100 - (-1280) = 1180
    // gives 1180.25. The point 5000,-10 is brought to the last column and first row of the 1920
    // wide monitor, 1919 and 0. Buttons go by their evdev codes, 272 left and 273 right, with 1
    // for down and 0 for up.
    const std::vector<std::string> expected = {
        "RemoteDesktop.NotifyPointerMotionAbsolute " + head + "51, 1180.25, 50.25",
        "RemoteDesktop.NotifyPointerMotionAbsolute " + head + "52, 300.25, 200.25",
        "RemoteDesktop.NotifyPointerMotionAbsolute " + head + "52, 1919.25, 0.25",
        "RemoteDesktop.NotifyPointerButton " + head + "272, 1",
        "RemoteDesktop.NotifyPointerButton " + head + "272, 0",
        "RemoteDesktop.NotifyPointerButton " + head + "273, 1",
        "RemoteDesktop.NotifyPointerButton " + head + "273, 0",
    };
    EXPECT_EQ(calls(start), expected);
    // The position is the point asked for, not the one it was moved to at the monitor's edge.
    EXPECT_EQ(input_->position(), (Point{5000, -10}));
}

TEST_F(PortalInputTest, TypesTextAsKeysymsAndKeepsWhatTheKeymapLacks) {
    startPortal(2);
    input_ = openInput();
    ASSERT_EQ(input_->state(), PortalInput::State::Ready);
    // Latin-1 and the function keys only, in this keymap.
    input_->setTypeable(
        [](std::uint32_t sym) { return sym <= 0xff || (sym >= 0xfe00 && sym <= 0xffff); });
    const std::size_t start = calls().size();
    const auto strokes = parseKeySequence("aB^c中{ENTER}");
    ASSERT_TRUE(strokes);
    input_->send(*strokes);
    // A keysym carries its own case, so B is 66 with no Shift around it. ^c holds Control_L
    // (65507) down around c (99), and {ENTER} is Return (65293). The Chinese character leaves no
    // call between them.
    const std::vector<std::string> keys = {"97, 1", "97, 0", "66, 1",    "66, 0",    "65507, 1",
                                           "99, 1", "99, 0", "65507, 0", "65293, 1", "65293, 0"};
    ASSERT_TRUE(waitForCalls(start + keys.size()));
    std::vector<std::string> expected;
    for (const std::string& k : keys) {
        expected.push_back("RemoteDesktop.NotifyKeyboardKeysym \"" +
                           bus_->sessionPath("tapvane_1") + "\", {}, " + k);
    }
    EXPECT_EQ(calls(start), expected);
    // No clipboard is set in this test, so the missing character is kept here for the caller.
    ASSERT_EQ(input_->unsent().size(), 1u);
    EXPECT_EQ(input_->unsent()[0].key, (std::variant<NamedKey, char32_t>{U'中'}));
}

// A clipboard that records what it is asked, and can be refused.
class RecordingClipboard final : public TextClipboard {
  public:
    // A refused text is logged too, so a test can tell a refusal from never having been asked.
    bool put(const std::string& text) override {
        log.push_back("put " + text);
        return accept;
    }
    bool waitUntilRead() override {
        log.push_back("wait");
        return true;
    }
    void restore() override { log.push_back("restore"); }
    std::vector<std::string> log;
    bool accept = true;
};

// The calls of key events on `session` as the fake prints them: each a method with its
// arguments after the options ("97, 1": keysym a, down).
std::vector<std::string> keyCalls(const std::string& session,
                                  const std::vector<std::pair<const char*, std::string>>& keys) {
    // For example, NotifyKeyboardKeysym with "97, 1" becomes RemoteDesktop.NotifyKeyboardKeysym,
    // the quoted session path, {}, 97, 1.
    std::vector<std::string> out;
    for (const auto& [method, args] : keys) {
        out.push_back(std::string("RemoteDesktop.") + method + " \"" + session + "\", {}, " + args);
    }
    return out;
}

TEST_F(PortalInputTest, WhatTheKeymapLacksIsPastedInItsPlaceAndTheClipboardPutBack) {
    startPortal(2);
    input_ = openInput();
    ASSERT_EQ(input_->state(), PortalInput::State::Ready);
    const std::string s = bus_->sessionPath("tapvane_1");
    // ASCII only, in this keymap.
    input_->setTypeable(
        [](std::uint32_t sym) { return sym < 0x80 || (sym >= 0xfe00 && sym <= 0xffff); });
    RecordingClipboard clipboard;
    input_->setClipboard(&clipboard);
    constexpr const char* kSym = "NotifyKeyboardKeysym";
    // One paste: Control_L down, v (118) down and up, Control_L up.
    const std::vector<std::pair<const char*, std::string>> pasteKeys = {
        {kSym, "65507, 1"}, {kSym, "118, 1"}, {kSym, "118, 0"}, {kSym, "65507, 0"}};

    struct Case {
        const char* text;
        std::vector<std::string> clipboard;
        std::vector<std::pair<const char*, std::string>> keys;
        std::size_t unsent;
    };
    std::vector<Case> cases;
    // Runs of missing characters, each one paste between the keys around it.
    {
        // é is 0xe9, beyond this keymap's ASCII, so it joins the run of the character before it.
        // The text gives a paste, a, a paste and Return: 4 + 2 + 4 + 2 = 12 calls. The clipboard
        // is put back after each run, before the next key or paste.
        std::vector<std::pair<const char*, std::string>> keys = pasteKeys;
        keys.insert(keys.end(), {{kSym, "97, 1"}, {kSym, "97, 0"}});
        keys.insert(keys.end(), pasteKeys.begin(), pasteKeys.end());
        keys.insert(keys.end(), {{kSym, "65293, 1"}, {kSym, "65293, 0"}});
        cases.push_back({"中文a中é{ENTER}",
                         {"put 中文", "wait", "restore", "put 中é", "wait", "restore"},
                         keys,
                         0});
    }
    // A missing character with Ctrl is a shortcut no paste gives: not sent, nor pasted.
    cases.push_back({"^中", {}, {}, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        clipboard.log.clear();
        const std::size_t start = calls().size();
        input_->send(*parseKeySequence(c.text));
        // Needed for the case that expects no calls, where waitForCalls holds at once: the round
        // trip gives a call sent by mistake time to reach the fake.
        sync();
        ASSERT_TRUE(waitForCalls(start + c.keys.size()));
        EXPECT_EQ(clipboard.log, c.clipboard);
        EXPECT_EQ(calls(start), keyCalls(s, c.keys));
        EXPECT_EQ(input_->unsent().size(), c.unsent);
    }

    // A clipboard that cannot be used: the run is kept for the caller to report, and the keys
    // around it still go.
    clipboard.accept = false;
    clipboard.log.clear();
    const std::size_t start = calls().size();
    input_->send(*parseKeySequence("a中b"));
    ASSERT_TRUE(waitForCalls(start + 4));
    // After a refused put there is nothing to wait for or restore, and no Ctrl+V is sent, which
    // would paste whatever the user had there.
    EXPECT_EQ(clipboard.log, (std::vector<std::string>{"put 中"}));
    EXPECT_EQ(calls(start), keyCalls(s, {{kSym, "97, 1"}, {kSym, "97, 0"}, {kSym, "98, 1"},
                                         {kSym, "98, 0"}}));
    // The case before also left one stroke unsent, so the list covers the latest send() and does
    // not grow from one to the next.
    ASSERT_EQ(input_->unsent().size(), 1u);
    EXPECT_EQ(input_->unsent()[0].key, (std::variant<NamedKey, char32_t>{U'中'}));

    // Where the keymap has no V (a layout without Latin letters), the paste key goes by its
    // place.
    input_->setTypeable([](std::uint32_t sym) { return sym >= 0xfe00 && sym <= 0xffff; });
    clipboard.accept = true;
    const std::size_t cyrillic = calls().size();
    input_->send(*parseKeySequence("中"));
    ASSERT_TRUE(waitForCalls(cyrillic + 4));
    constexpr const char* kCode = "NotifyKeyboardKeycode";
    // v is not typeable here, so it goes as evdev code 47, the V key's place. Control_L (0xffe3)
    // lies in the range this keymap has and still goes as a keysym.
    EXPECT_EQ(calls(cyrillic), keyCalls(s, {{kSym, "65507, 1"},
                                            {kCode, "47, 1"},
                                            {kCode, "47, 0"},
                                            {kSym, "65507, 0"}}));
}

// The hotkey's modifiers are let go by key code, both keys of each; nothing is pressed back.
TEST_F(PortalInputTest, TheHotkeysModifiersAreLetGoAndNotPressedBack) {
    startPortal(2);
    input_ = openInput();
    ASSERT_EQ(input_->state(), PortalInput::State::Ready);
    const std::string s = bus_->sessionPath("tapvane_1");
    PressModifiers held;
    // The input is given a function, not a value, so each case below can change what is held
    // without setting it again.
    input_->setHeldModifiers([&] { return held; });
    constexpr const char* kCode = "NotifyKeyboardKeycode";
    struct Case {
        PressModifiers held;
        std::vector<std::pair<const char*, std::string>> keys;
    };
    // Evdev codes, each with 0 for up: 29 and 97 are the left and right Ctrl, 42 and 54 the left
    // and right Shift. The 97 here is a key code, unlike the keysym 97 for a in the tests above.
    const Case cases[] = {
        {{true, false}, {{kCode, "29, 0"}, {kCode, "97, 0"}}},
        {{true, true}, {{kCode, "29, 0"}, {kCode, "97, 0"}, {kCode, "42, 0"}, {kCode, "54, 0"}}},
        {{false, false}, {}},
    };
    for (const Case& c : cases) {
        held = c.held;
        const std::size_t start = calls().size();
        input_->releaseHeldModifiers();
        // Must add no call. The exact comparison below would show a modifier pressed again, and
        // sync() lets such a call arrive first.
        input_->restoreHeldModifiers();
        sync();
        ASSERT_TRUE(waitForCalls(start + c.keys.size()));
        EXPECT_EQ(calls(start), keyCalls(s, c.keys));
    }
}

TEST_F(PortalInputTest, ARefusalOrAClosedSessionIsReportedAndNothingIsSent) {
    startPortal(2);
    command("refuse 1");
    input_ = openInput();
    EXPECT_EQ(input_->state(), PortalInput::State::Failed);
    EXPECT_FALSE(input_->problem().empty());
    EXPECT_EQ(token(), "");
    input_.reset();

    // The refusal was used up by the first start, so the same fake now grants one. A failed input
    // does not keep a later one from starting.
    input_ = openInput();
    ASSERT_EQ(input_->state(), PortalInput::State::Ready);
    bool told = false;
    // Set once the input is ready, so told can become true only through a later change, here the
    // closing.
    input_->onStateChanged([&] { told = true; });
    command("close remote");
    ASSERT_TRUE(pumpUntil([&] { return told; }));
    EXPECT_EQ(input_->state(), PortalInput::State::Closed);
    const std::size_t before = calls().size();
    input_->moveTo({10, 10});
    input_->send(*parseKeySequence("a"));
    // Without the round trip the count could be compared before a call sent by mistake had reached
    // the fake.
    sync();
    EXPECT_EQ(calls().size(), before) << callsText();
}

}  // namespace
}  // namespace tapvane::platform::portal
