/*
 * Carries out the scheme menu's commands and saves the working settings into the current scheme. A
 * save takes the scheme's name from the program's ini file; without one, the save dialog takes
 * over along with the callback.
 */
#include "schemes/form3.h"

#include "model/position_line.h"
#include "schemes/scheme_messages.h"
#include "storage/scheme_names.h"
#include "storage/ini.h"
#include "storage/settings.h"

namespace tapvane {

void Form3::menuCommand(SchemeMenuItem item) {
    switch (item) {
        case SchemeMenuItem::New:
            host_.NewProj();
            break;
        case SchemeMenuItem::Open:
            form5_.open();
            break;
        case SchemeMenuItem::Save:
            saveCurrentSettings();
            break;
        case SchemeMenuItem::SaveAs:
            form6_.open();
            break;
    }
}

void Form3::saveCurrentSettings(std::function<void()> done) {
    const storage::ProgramFolder& folder = host_.folder();
    const std::string name =
        trimBlanks(storage::ReadIniKey(std::string(storage::kMainSection),
                                       std::string(storage::kKeyCurrentConfigFile), folder.cfn()));
    if (name.empty()) {
        // The callback moves to the dialog, and the return keeps it from also being run below.
        form6_.open(std::move(done));
        return;
    }
    // The working files are written again before the copy: the menu wrote them when it opened,
    // but the list may have changed since (a capture while the menu was up).
    if (!storage::isUsableSchemeName(name)) {
        prompts_.information(host_.title(), storage::unusableSchemeNameMessage(name));
    } else if (!host_.writeWorkingFiles()) {
        // The copy is tried only after the working files were written, so a failed write leaves
        // the scheme's files untouched.
        prompts_.warning(host_.title(), schemeSaveFailedMessage(name));
    } else if (const storage::WriteResult copied = storage::copyWorkingFilesToScheme(folder, name);
               !copied.ok()) {
        prompts_.warning(host_.title(), schemeSaveFailedMessage(name, copied));
    } else if (!host_.savingBeforeExit()) {
        // Only the success message is dropped before an exit; failures are still reported.
        prompts_.information(host_.title(), schemeSavedMessage(name));
    }
    // Runs after a refused or failed save too, so it doesn't mean that the scheme was saved.
    if (done) {
        done();
    }
}

}  // namespace tapvane
