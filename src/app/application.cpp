/*
 * Constructs the presenters on one folder, platform and message-box wrapper, then attaches views,
 * starts the timers and unloads windows. form1 comes first because form5, form6 and form3 are
 * constructed from it.
 */
#include "app/application.h"

#include "model/version.h"

namespace tapvane {

Application::Application(storage::ProgramFolder folder, platform::Platform& platform,
                         Prompts& frontEndPrompts, std::string executablePath)
    : prompts(frontEndPrompts),
      form1(folder, platform, prompts),
      form5(form1, prompts),
      form6(form1, prompts),
      form3(form1, form5, form6, prompts),
      form4(folder, platform, prompts, readLinks(folder.cfn()), std::move(executablePath)) {}

void Application::attach(const Views& views) {
    // Passing `this` gives form1 the hooks that open, save and unload the other windows.
    form1.attach(views.form1, views.form8, this);
    form4.attach(views.form4);
    form5.attach(views.form5);
    form6.attach(views.form6);
    form9.attach(views.form9);
}

void Application::start(CursorSampling& sampling, HotkeyPolling& polling) {
    form1.Form_Load();
    if (form1.visible() && !form1.closing()) {
        form1.showWindow();
    }
    sampling.start();
    // Comes last because wake() ticks at once, so the first hotkey poll finds form1 already
    // loaded.
    polling.wake();
}

void Application::reportFolderProblem(const std::string& text) {
    form1.saveFailureToldAlready();
    prompts.warning(kDisplayName, text);
}

void Application::unloadOtherWindows() {
    form4.unload();
    form5.unload();
    form6.unload();
    form9.unload();
}

}  // namespace tapvane
