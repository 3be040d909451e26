// When the hotkey poll runs: the key-activity report wakes it with a tick at once, and it
// sleeps again after the tick that finds no key down. The timer is a recording stand-in.

#include "app/hotkey_polling.h"

#include <gtest/gtest.h>

#include "model/key_table.h"
#include "model/position_line.h"
#include "support/form1_fixture.h"

using namespace tapvane;

namespace {

constexpr int kF3 = 114, kF5 = 116;

struct Polling : tapvane::testing::Form1Test {
    // What the poll asked of the front end, in order: "on" and "off" for the timer, "look" for
    // the front end's own look before a wake.
    std::vector<std::string> front;
    HotkeyPolling polling{form, fake, [this](bool on) { front.push_back(on ? "on" : "off"); }};

    Polling() {
        polling.onWake = [this] { front.push_back("look"); };
        writeList({fullLayout("3", "1", "单击.左键", "F3", ""),
                   fullLayout("5", "1", "单击.左键", "F5", "")});
        writeSettings("[Main]\r\nClickHintSound=0\r\n");
        start();
        fake.logCursorReads = false;
    }
    std::vector<std::string> moves() const { return fake.logged("move "); }
    using Steps = std::vector<std::string>;
};

}  // namespace

TEST_F(Polling, AKeyWakesThePollWhichTicksAtOnce) {
    fake.hold(kF3);
    EXPECT_EQ(front, (Steps{"look", "on"}));
    EXPECT_EQ(moves(), (Steps{"3,1"}));  // no timer period went by
    EXPECT_TRUE(polling.running());

    // Another key while it runs: the front end looks again, the poll is left as it is.
    fake.hold(kF5);
    EXPECT_EQ(front, (Steps{"look", "on", "look"}));
    EXPECT_EQ(moves(), (Steps{"3,1"}));
}

TEST_F(Polling, RunsWhileKeysAreDownAndSleepsAfterTheLastIsUp) {
    fake.hold(kF3);
    fake.hold(kF5);
    fake.advance(5);
    polling.tick();
    fake.release(kF3);
    fake.advance(5);
    polling.tick();
    EXPECT_EQ(moves(), (Steps{"3,1", "3,1", "5,1", "5,1"}));
    EXPECT_EQ(front, (Steps{"look", "on", "look"}));
    EXPECT_TRUE(polling.running());

    fake.release(kF5);
    fake.advance(5);
    polling.tick();
    EXPECT_EQ(front, (Steps{"look", "on", "look", "off"}));
    EXPECT_FALSE(polling.running());

    // A timer event already on its way when the poll stopped does nothing, not even a reading.
    fake.clearLog();
    const int readings = fake.refreshCount();
    polling.tick();
    EXPECT_EQ(fake.refreshCount(), readings);
    EXPECT_EQ(front.size(), 4u);

    // The next key wakes it again.
    fake.hold(kF3);
    EXPECT_EQ(moves(), (Steps{"3,1"}));
    EXPECT_TRUE(polling.running());
}

// At start-up, and whenever a key is up again before its wake's tick, the first look finds
// nothing and the timer stops as soon as it started.
TEST_F(Polling, AWakeWithNoKeyDownSleepsAtOnce) {
    polling.wake();
    EXPECT_EQ(front, (Steps{"on", "off"}));
    EXPECT_FALSE(polling.running());

    polling.wake();
    polling.stop();
    polling.stop();
    EXPECT_EQ(front, (Steps{"on", "off", "on", "off"}));
}

// A key pressed while a message box is open wakes the poll, whose tick leaves the key to the
// box; once the box is answered the press is forgotten.
TEST_F(Polling, AMessageBoxHoldsTheWokenPoll) {
    bool runningInBox = false;
    scripted.whileShown = [&] {
        fake.hold(kF3);
        runningInBox = polling.running();
        fake.advance(5);
        fake.release(kF3);
    };
    scripted.answers = {false};
    form.close();  // "really quit?" -> No
    EXPECT_TRUE(runningInBox);  // the key was down: the poll stayed awake
    EXPECT_EQ(front, (Steps{"look", "on"}));
    EXPECT_TRUE(moves().empty());

    polling.tick();
    EXPECT_TRUE(moves().empty());
    EXPECT_EQ(front, (Steps{"look", "on", "off"}));
}
