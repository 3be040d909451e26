#include "schemes/form5.h"

#include <filesystem>
#include <system_error>

#include "model/ascii.h"
#include "schemes/scheme_messages.h"
#include "storage/files.h"
#include "storage/ini.h"
#include "storage/scheme_names.h"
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
    openAtNextStart_ = false;
    host_.moveToTray();
    listed_ = storage::listedSchemesIn(storage::listFiles(host_.folder().dir()));
    entries_.clear();
    for (const storage::ListedScheme& s : listed_) {
        entries_.push_back(s.name);
    }
    selected_ = entries_.empty() ? -1 : 0;
    if (view_) {
        view_->refresh();
        view_->show();
    }
    if (entries_.empty()) {
        prompts_.warning(host_.title(), "没有可以打开的点击方案！");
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

void Form5::openClick() {
    const std::string name = selectedName();
    if (!open_ || name.empty()) {
        return;
    }
    // A name the start-up would not take (it names the scheme's files only on some systems,
    // or the record cannot hold it) is refused now, not at the next start.
    if (!storage::isUsableSchemeName(name)) {
        prompts_.warning(host_.title(), "点击方案“" + name + "”无法打开：" +
                                            storage::schemeNameProblem(name) +
                                            "可以删除它，或在程序文件夹中给它的文件改名。");
        return;
    }
    const storage::ProgramFolder& folder = host_.folder();
    if (!storage::fileExists(folder.schemeIni(name))) {
        prompts_.warning(host_.title(), "没有找到指定的方案配置文件，请重试。");
        return;
    }
    // The lower-case name finds the listed file whatever its letter case, unless another
    // scheme's file differs from it in letter case only; then the name is recorded as the
    // listed file spells it, so the next start loads the scheme that was picked.
    const std::string& file = listed_[static_cast<std::size_t>(selected_)].file;
    const std::string_view iniSuffix = storage::kSchemeIniSuffix;
    std::string recorded = name;
    if (equalsIgnoringAsciiCase(file, name + std::string(iniSuffix)) &&
        storage::fromPath(
            storage::toPath(storage::resolveCase(folder.schemeIni(name))).filename()) != file) {
        recorded = file.substr(0, file.size() - iniSuffix.size());
    }
    // The scheme applies at the next start only through the record, which is written when the
    // program has ended: a record that cannot be written is found now, while nothing has
    // changed yet.
    if (storage::checkWritable(folder.cfn()) != storage::WriteOutcome::Written) {
        prompts_.warning(host_.title(), schemeOpenRecordFailedMessage(name));
        return;
    }
    opened_ = recorded;
    close();
    host_.closeForSchemeOpen();
}

void Form5::deleteClick() {
    const std::string name = selectedName();
    if (!open_ || name.empty()) {
        return;
    }
    if (!prompts_.question(host_.title(), "确定删除点击方案 - “" + name + "”吗？")) {
        return;
    }
    // Deletes the very files the entry was listed from, whatever its name: the listed file,
    // and the list file under the same spelling (any letter case when that is missing). An
    // entry found in a file that is not a scheme's own ("x_tapvane.ini.bak" lists as "x.bak")
    // has no scheme files; like opening, deleting says so and touches nothing.
    const storage::ProgramFolder& folder = host_.folder();
    const std::string& file = listed_[static_cast<std::size_t>(selected_)].file;
    const std::string_view iniSuffix = storage::kSchemeIniSuffix;
    if (!equalsIgnoringAsciiCase(file, name + std::string(iniSuffix))) {
        prompts_.warning(host_.title(), "没有找到点击方案“" + name + "”的配置文件，无法删除。");
        return;
    }
    const std::string ini = folder.path(file);
    const std::string txt = folder.path(file.substr(0, file.size() - iniSuffix.size()) +
                                        std::string(storage::kSchemeTxtSuffix));
    std::vector<std::string> kept;
    std::error_code ec;
    const bool iniRemoved =
        storage::removeFile(ini) || (!std::filesystem::exists(storage::toPath(ini), ec) && !ec);
    if (!iniRemoved) {
        kept.push_back(file);
    }
    if (storage::fileExists(txt) && !storage::removeFile(txt)) {
        kept.push_back(storage::fromPath(storage::toPath(storage::resolveCase(txt)).filename()));
    }
    if (iniRemoved) {
        // The settings file is gone: the scheme is no longer listed.
        listed_.erase(listed_.begin() + selected_);
        entries_.erase(entries_.begin() + selected_);
        selected_ = entries_.empty() ? -1 : 0;
        if (view_) {
            view_->refresh();
        }
    }
    if (!kept.empty()) {
        std::string files;
        for (const std::string& k : kept) {
            files += (files.empty() ? "“" : "、“") + k + "”";
        }
        prompts_.warning(host_.title(), "点击方案“" + name + "”没有删除干净：无法删除文件" + files +
                                            "。请检查程序文件夹是否可写。");
    }
}

void Form5::cancelClick() {
    if (!open_) {
        return;
    }
    close();
    host_.backFromTray();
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
    if (!opened_.empty() &&
        !storage::WriteIniKey(std::string(storage::kMainSection),
                              std::string(storage::kKeyCurrentConfigFile), opened_,
                              host_.folder().cfn())) {
        prompts_.warning(host_.title(), schemeOpenRecordFailedMessage(opened_));
    }
}

}  // namespace tapvane
