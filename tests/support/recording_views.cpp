/*
 * Stands in for message boxes and windows by writing down what is asked of them. Prompts return
 * without waiting for a user: each stores its title and its text, prefixed by kind, and a question
 * takes its reply from the front of a list filled beforehand. Views append each call in order and
 * keep the latest state in fields, so a test can check both sequence and outcome.
 */
#include "support/recording_views.h"

#include <gtest/gtest.h>

namespace tapvane::testing {

void ScriptedPrompts::information(const std::string& title, const std::string& text) {
    titles.push_back(title);
    shown.push_back("info: " + text);
    if (whileShown) {
        whileShown();
    }
}

void ScriptedPrompts::warning(const std::string& title, const std::string& text) {
    titles.push_back(title);
    shown.push_back("warn: " + text);
    if (whileShown) {
        whileShown();
    }
}

void ScriptedPrompts::plain(const std::string& title, const std::string& text) {
    titles.push_back(title);
    shown.push_back("plain: " + text);
    if (whileShown) {
        whileShown();
    }
}

bool ScriptedPrompts::question(const std::string& title, const std::string& text) {
    titles.push_back(title);
    shown.push_back("ask: " + text);
    // Runs before the answers are looked at, so the callback can still supply the one for this
    // question.
    if (whileShown) {
        whileShown();
    }
    if (answers.empty()) {
        // Marks the test failed but lets it run on, with "no" as the reply.
        ADD_FAILURE() << "unexpected question: " << text;
        return false;
    }
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
}

void RecordingView::show() {
    shown = true;
    calls.push_back("show");
}

void RecordingView::hide() {
    shown = false;
    calls.push_back("hide");
}

void RecordingView::setTopmost(bool on) {
    topmost = on;
    calls.push_back(on ? "topmost" : "not topmost");
}

void RecordingForm1View::show() {
    shown = true;
    // Showing undoes minimize(), which itself leaves shown unchanged.
    minimized = false;
    calls.push_back("show");
}

void RecordingForm1View::minimize() {
    minimized = true;
    calls.push_back("minimize");
}

void RecordingForm1View::hide() {
    shown = false;
    calls.push_back("hide");
}

void RecordingForm1View::setTopmost(bool on) {
    topmost = on;
    calls.push_back(on ? "topmost" : "not topmost");
}

void RecordingForm1View::setOpacity(int alpha) {
    opacity = alpha;
    calls.push_back("opacity " + std::to_string(alpha));
}

void RecordingForm1View::setTrayIcon(bool present, const std::string& tip) {
    tray = present;
    trayTip = tip;
    // The tip is recorded on removal too: false with "x" gives "tray delete x".
    calls.push_back((present ? "tray add " : "tray delete ") + tip);
}

void RecordingForm1View::quit() {
    quitCalled = true;
    calls.push_back("quit");
}

}  // namespace tapvane::testing
