#include "schemes/form5.h"

#include "schemes/scheme_names.h"
#include "storage/files.h"
#include "storage/ini.h"
#include "storage/settings.h"

namespace tapvane {

void Form5::open() {
    if (open_) {
        if (view_) {
            view_->show();
        }
        return;
    }
    open_ = true;
    check1_ = false;
    form1_.hideWindow();
    form1_.addTrayIcon();
    entries_ = schemeNamesIn(storage::listFiles(form1_.folder().dir()));
    selected_ = entries_.empty() ? -1 : 0;
    if (view_) {
        view_->refresh();
        view_->show();
    }
    if (entries_.empty()) {
        prompts_.warning(form1_.title(), "没有可以打开的点击方案！");
    }
}

void Form5::setSelectedIndex(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < entries_.size()) {
        selected_ = index;
    }
}

std::string Form5::selectedName() const {
    return selected_ >= 0 && static_cast<std::size_t>(selected_) < entries_.size()
               ? entries_[static_cast<std::size_t>(selected_)]
               : std::string();
}

void Form5::command1Click() {
    const std::string name = selectedName();
    if (!open_ || name.empty()) {
        return;
    }
    if (!isUsableSchemeName(name) || !storage::fileExists(form1_.folder().schemeIni(name))) {
        prompts_.warning(form1_.title(), "没有找到指定的方案配置文件，请重试。");
        return;
    }
    opened_ = name;
    close();
    form1_.showWindow();
    form1_.skipExitConfirm = true;
    form1_.close();
}

void Form5::command3Click() {
    const std::string name = selectedName();
    if (!open_ || name.empty()) {
        return;
    }
    if (!prompts_.question(form1_.title(), "确定删除点击方案 - “" + name + "”吗？")) {
        return;
    }
    const storage::ProgramFolder& folder = form1_.folder();
    if (isUsableSchemeName(name)) {
        storage::removeFile(folder.schemeIni(name));
        storage::removeFile(folder.schemeTxt(name));
    }
    entries_.erase(entries_.begin() + selected_);
    selected_ = entries_.empty() ? -1 : 0;
    if (view_) {
        view_->refresh();
    }
}

void Form5::command2Click() {
    if (!open_) {
        return;
    }
    close();
    form1_.showWindow();
    form1_.deleteTrayIcon();
}

void Form5::unload() {
    if (open_) {
        close();
    }
}

void Form5::close() {
    open_ = false;
    if (view_) {
        view_->hide();
    }
}

void Form5::recordOpened() {
    if (!opened_.empty()) {
        storage::WriteIniKey(std::string(storage::kMainSection),
                             std::string(storage::kKeyCurrentConfigFile), opened_,
                             form1_.folder().cfn());
    }
}

}  // namespace tapvane
