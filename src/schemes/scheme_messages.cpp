/*
 * Builds the Chinese texts shown after a scheme is saved or fails to be recorded, quoting the
 * scheme name as given. The save-failure texts say the existing files are unchanged, so a caller
 * has to restore anything it wrote before showing one.
 */
#include "schemes/scheme_messages.h"

namespace tapvane {

std::string schemeSavedMessage(const std::string& name) {
    return "点击方案“" + name + "”已经保存。";
}

std::string schemeSaveFailedMessage(const std::string& name) {
    return "点击方案“" + name + "”保存失败，原有文件未被改动。";
}

std::string schemeSaveFailedMessage(const std::string& name, const storage::WriteResult& result) {
    const std::string reason = storage::refusalText(result.outcome);
    // Without a refusal text there is no reason to print after the file name.
    if (reason.empty()) {
        return schemeSaveFailedMessage(name);
    }
    return "点击方案“" + name + "”保存失败：“" + storage::fileNameOf(result.file) + "”" + reason +
           "。原有文件未被改动。";
}

std::string schemeRecordFailedMessage(const std::string& name) {
    return "点击方案“" + name + "”保存失败：无法写入当前方案记录 Tapvane.inf，原有文件未被改动。";
}

std::string schemeOpenRecordFailedMessage(const std::string& name) {
    return "点击方案“" + name +
           "”无法打开：无法写入当前方案记录 Tapvane.inf，下次启动时不会使用这个方案。"
           "请检查 Tapvane.inf 是否只读、程序文件夹是否可写。";
}

}  // namespace tapvane
