#pragma once

// The whole program as the front ends see it: every window's presenter, wired together, over
// one platform and one set of message boxes. A front end creates one Application, attaches a
// view to each presenter and calls start() with its timers.

#include <string>

#include "app/cursor_sampling.h"
#include "app/hotkey_polling.h"
#include "help/form4.h"
#include "help/form9.h"
#include "help/links.h"
#include "keyclick/form1.h"
#include "platform/platform.h"
#include "schemes/form3.h"
#include "schemes/form5.h"
#include "schemes/form6.h"
#include "storage/program_folder.h"
#include "view/guarded_prompts.h"
#include "view/views.h"

namespace tapvane {

class Application : public Form1Hooks {
  public:
    struct Views {
        Form1View* form1 = nullptr;
        WindowView* form8 = nullptr;
        WindowView* form4 = nullptr;
        WindowView* form5 = nullptr;
        WindowView* form6 = nullptr;
        WindowView* form9 = nullptr;
    };

    // `executablePath` is the program the shortcuts point to.
    Application(storage::ProgramFolder folder, platform::Platform& platform, Prompts& prompts,
                std::string executablePath);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void attach(const Views& views);
    // The program's start: the main window's load (the start-up hint, the configuration), the
    // main window unless the load hid it or closed the program, the first cursor sample, and
    // the first look at the keys, which puts the poll to sleep unless keys are down already.
    void start(CursorSampling& sampling, HotkeyPolling& polling);
    // Tells the user why the program folder cannot hold the files (`text`), with a warning;
    // the saves that then fail do not repeat it.
    void reportFolderProblem(const std::string& text);

    GuardedPrompts prompts;
    Form1 form1;
    Form5 form5;
    Form6 form6;
    Form3 form3;
    Form4 form4;
    Form9 form9;

    // Form1Hooks
    void showStartupHint() override { form9.open(); }
    void showHelp() override { form4.open(); }
    void saveCurrentSettings(std::function<void()> done) override {
        form3.saveCurrentSettings(std::move(done));
    }
    void unloadOtherWindows() override;
    void programEnding() override { form4.forgetCheck(); }
    void shutdownFinished() override { form5.recordOpened(); }
    std::string productPageUrl() const override { return form4.links().productPage; }
};

}  // namespace tapvane
