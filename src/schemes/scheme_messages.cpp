#include "schemes/scheme_messages.h"

namespace tapvane {

std::string schemeSavedMessage(const std::string& name) {
    return "点击方案“" + name + "”已经保存。";
}

std::string schemeSaveFailedMessage(const std::string& name) {
    return "点击方案“" + name + "”保存失败，原有文件未被改动。";
}

std::string schemeRecordFailedMessage(const std::string& name) {
    return "点击方案“" + name + "”保存失败：无法写入当前方案记录 Tapvane.inf，原有文件未被改动。";
}

}  // namespace tapvane
