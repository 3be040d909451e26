/*
 * Checks the start-up hint against a view that records its calls in order. open() shows the
 * window, puts it on top and starts the timer; the closing routes stop the timer and hide the
 * window, and do nothing once it is closed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help/form9.h"
#include "support/recording_views.h"

using namespace tapvane;
using tapvane::testing::RecordingView;
using Strings = std::vector<std::string>;

namespace {

// The form is given a pointer to the view, so the view is declared first and is destroyed last.
struct StartupHint : ::testing::Test {
    RecordingView view;
    Form9 hint;
    StartupHint() { hint.attach(&view); }
};

}  // namespace

TEST_F(StartupHint, ShowsItsTextsOnTop) {
    EXPECT_EQ(std::string(Form9::kFrameCaption), "运行提示");
    EXPECT_EQ(std::string(Form9::kTrustHint),
              "    如果您正在使用360安全卫士等安全软件，请将Tapvanix运行文件Tapvane.exe添加到安全"
              "软件的信任列表以确保本软件正常运行!");
    EXPECT_EQ(hint.versionCaption(), "版本：1.1115.730");
    EXPECT_EQ(Form9::kAutoCloseMs, 8000);

    hint.open();
    EXPECT_TRUE(hint.isOpen());
    EXPECT_TRUE(hint.timerEnabled());
    EXPECT_EQ(view.calls, (Strings{"show", "topmost"}));
}

TEST_F(StartupHint, EveryWayOfClosingHidesItOnce) {
    const struct {
        const char* name;
        // A member pointer lets one loop body run the same checks on the different closing routes.
        void (Form9::*close)();
    } ways[] = {
        {"button", &Form9::closeClick},
        {"timer", &Form9::timer1},
        {"unload", &Form9::unload},
        {"frame", &Form9::closeByFrame},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        view.calls.clear();
        // The same form is opened again on each pass, so this also covers reopening after a close.
        hint.open();
        (hint.*way.close)();
        EXPECT_FALSE(hint.isOpen());
        EXPECT_FALSE(hint.timerEnabled());
        // Whatever comes after that (the timer still firing, shutdown) changes nothing.
        hint.timer1();
        hint.unload();
        hint.closeClick();
        EXPECT_EQ(view.calls, (Strings{"show", "topmost", "hide"}));
    }
}

TEST_F(StartupHint, UnloadBeforeItWasEverOpenedIsHarmless) {
    hint.unload();
    hint.timer1();
    EXPECT_TRUE(view.calls.empty());
}
