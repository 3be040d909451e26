#pragma once

// A main window on the fake platform over a temporary program folder.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keyclick/form1.h"
#include "platform/fake/fake_platform.h"
#include "storage/codepage.h"
#include "support/recording_views.h"
#include "support/temp_folder.h"

namespace tapvane::testing {

class RecordingHooks : public Form1Hooks {
  public:
    std::vector<std::string> calls;
    std::function<void()> pendingSave;  // set when the save waits for a dialog
    bool saveWaitsForDialog = false;

    void showStartupHint() override { calls.push_back("hint"); }
    void showHelp() override { calls.push_back("help"); }
    void saveCurrentSettings(std::function<void()> done) override {
        calls.push_back("save scheme");
        if (saveWaitsForDialog) {
            pendingSave = std::move(done);
        } else {
            done();
        }
    }
    void unloadOtherWindows() override { calls.push_back("unload others"); }
    void shutdownFinished() override { calls.push_back("shutdown finished"); }
    std::string productPage = "https://example.org/tapvanix";
    std::string productPageUrl() const override { return productPage; }
};

class Form1Test : public ::testing::Test {
  protected:
    tapvane::test::TempFolder tmp;
    platform::FakePlatform fake;
    ScriptedPrompts scripted;
    GuardedPrompts prompts{scripted};
    RecordingForm1View view;
    RecordingView form8View;
    RecordingHooks hooks;
    Form1 form{storage::ProgramFolder(tmp.root()), fake.platform(), prompts};

    Form1Test() { form.attach(&view, &form8View, &hooks); }

    // Writes the list file (code page 936) before start-up.
    void writeList(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& l : lines) {
            text += l + "\r\n";
        }
        tmp.write("Tapvane.txt", storage::encodeAnsi(text));
    }
    void writeSettings(const std::string& text) { tmp.write("Tapvane.ini", text); }

    // Starts the window and forgets what start-up did on the platform.
    void start() {
        form.Form_Load();
        fake.clearLog();
    }

    // One poll tick, then the 5 ms until the next.
    void tick() {
        form.syskey_Timer();
        fake.advance(5);
    }
    // Presses the keys, runs one tick, releases them.
    void press(std::initializer_list<int> keys) {
        for (int k : keys) {
            fake.hold(k);
        }
        tick();
        for (int k : keys) {
            fake.release(k);
        }
    }
};

}  // namespace tapvane::testing
