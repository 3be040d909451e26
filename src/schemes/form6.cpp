#include "schemes/form6.h"

#include "schemes/scheme_messages.h"
#include "storage/scheme_names.h"
#include "storage/files.h"
#include "storage/ini.h"
#include "storage/settings.h"

namespace tapvane {

void Form6::open(std::function<void()> closed) {
    if (closed) {
        closed_.push_back(std::move(closed));
    }
    if (open_) {
        if (view_) {
            view_->show();
        }
        return;
    }
    open_ = true;
    text_.clear();
    host_.moveToTray();
    if (view_) {
        view_->refresh();
        view_->show();
    }
}

Form6::Answer Form6::saveasCurrentSettings() {
    const std::string name = text_;
    const storage::ProgramFolder& folder = host_.folder();
    if (storage::fileExists(folder.schemeIni(name)) &&
        !prompts_.question(host_.title(), "点击方案“" + name + "”已经存在，仍要继续保存吗？")) {
        return Answer::No;
    }
    // What is copied is what the window holds: an edit made since the menu wrote the working
    // files (a line moved, a click type changed, a capture) would otherwise be lost, since the
    // reload below reads them back.
    if (!host_.writeWorkingFiles()) {
        prompts_.warning(host_.title(), schemeSaveFailedMessage(name));
        return Answer::Failed;
    }
    // The record is written first, so a save that cannot make the scheme current fails before
    // any scheme file is written, and says so; a failed copy puts the old record back.
    const std::string section(storage::kMainSection);
    const std::string key(storage::kKeyCurrentConfigFile);
    const std::string previous = storage::ReadIniKey(section, key, folder.cfn());
    if (!storage::WriteIniKey(section, key, name, folder.cfn())) {
        prompts_.warning(host_.title(), schemeRecordFailedMessage(name));
        return Answer::Failed;
    }
    // Both scheme files or neither: a name that was new is not left listed.
    if (const storage::WriteResult copied = storage::copyWorkingFilesToScheme(folder, name);
        !copied.ok()) {
        storage::WriteIniKey(section, key, previous, folder.cfn());
        prompts_.warning(host_.title(), schemeSaveFailedMessage(name, copied));
        return Answer::Failed;
    }
    if (!host_.savingBeforeExit()) {
        prompts_.information(host_.title(), schemeSavedMessage(name));
        host_.Form1Load();
    }
    return Answer::Yes;
}

void Form6::saveClick() {
    if (!open_) {
        return;
    }
    if (text_.empty()) {
        prompts_.information(host_.title(), "请填写方案名称!");
        return;
    }
    if (!storage::isUsableSchemeName(text_)) {
        prompts_.information(host_.title(), storage::unusableSchemeNameMessage(text_));
        return;
    }
    const Answer answer = saveasCurrentSettings();
    if (answer == Answer::No || answer == Answer::Failed) {
        return;  // stays open for another name
    }
    close(true);
}

void Form6::cancelClick() {
    if (open_) {
        close(true);
    }
}

void Form6::unload() {
    if (open_) {
        close(false);
    }
}

void Form6::close(bool showMain) {
    open_ = false;
    if (view_) {
        view_->hide();
    }
    // In the shutdown the program ends next; otherwise the main window comes back.
    if (showMain && !host_.savingBeforeExit()) {
        host_.backFromTray();
    }
    std::vector<std::function<void()>> closed;
    closed.swap(closed_);
    for (auto& f : closed) {
        f();
    }
}

}  // namespace tapvane
