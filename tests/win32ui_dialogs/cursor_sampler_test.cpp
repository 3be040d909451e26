// The Win32 front end's cursor sampler over a real Form1 on the fake platform, ticking on its
// real thread timer.

#include <windows.h>

#include <gtest/gtest.h>

#include "support/form1_fixture.h"
#include "support/message_loop.h"
#include "ui/win32/cursor_sampler.h"

namespace tapvane::win32ui {
namespace {

using test::pumpUntil;

class CursorSamplerTest : public testing::Form1Test {
  protected:
    CursorSampler sampler{form, fake};
};

TEST_F(CursorSamplerTest, RunsWhileThePointerMovesAndOnceMore) {
    fake.setCursor({5, 6});
    start();
    sampler.start();
    EXPECT_EQ(form.positionText(), "5 6");  // sampled at start
    EXPECT_FALSE(sampler.running());

    fake.setCursor({7, 8});
    EXPECT_TRUE(sampler.running());
    EXPECT_EQ(form.positionText(), "5 6");  // the next tick reads it
    sampler.tick();
    EXPECT_EQ(form.positionText(), "7 8");
    EXPECT_TRUE(sampler.running());  // the pointer may still be on its way
    sampler.tick();
    EXPECT_FALSE(sampler.running());

    // On its own timer: it reads the new place and goes back to sleep.
    fake.setCursor({9, 10});
    ASSERT_TRUE(pumpUntil([&] { return !sampler.running(); })) << "the sampler never slept";
    EXPECT_EQ(form.positionText(), "9 10");

    // Stopped, it hears of no motion.
    sampler.stop();
    fake.setCursor({11, 12});
    EXPECT_FALSE(sampler.running());
}

TEST_F(CursorSamplerTest, RunsAllTheTimeWithoutMotionReports) {
    fake.reportsMotion = false;
    start();
    sampler.start();
    EXPECT_TRUE(sampler.running());
    sampler.tick();
    EXPECT_TRUE(sampler.running());
    fake.setCursor({40, 50});
    EXPECT_TRUE(pumpUntil([&] { return form.positionText() == "40 50"; }));
    EXPECT_TRUE(sampler.running());
}

}  // namespace
}  // namespace tapvane::win32ui
