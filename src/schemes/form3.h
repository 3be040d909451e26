#pragma once

// The scheme menu "文件" and the save command behind it and behind the shutdown's offer.

#include <functional>

#include "keyclick/scheme_host.h"
#include "schemes/form5.h"
#include "schemes/form6.h"
#include "view/views.h"

namespace tapvane {

enum class SchemeMenuItem { New, Open, Save, SaveAs };
struct SchemeMenuEntry {
    SchemeMenuItem item;
    const char* caption;
};
inline constexpr SchemeMenuEntry kSchemeMenu[] = {
    {SchemeMenuItem::New, "新建点击设置方案"},
    {SchemeMenuItem::Open, "打开点击设置方案"},
    {SchemeMenuItem::Save, "保存当前点击设置方案"},
    {SchemeMenuItem::SaveAs, "当前点击设置另存方案为..."},
};

class Form3 {
  public:
    Form3(SchemeHost& host, Form5& form5, Form6& form6, Prompts& prompts)
        : host_(host), form5_(form5), form6_(form6), prompts_(prompts) {}

    void menuCommand(SchemeMenuItem item);

    // Copies the working files into the current scheme, or opens the save dialog when there is
    // none. `done` runs when the save is over: at once, or when the dialog has closed.
    void saveCurrentSettings(std::function<void()> done = {});

  private:
    SchemeHost& host_;
    Form5& form5_;
    Form6& form6_;
    Prompts& prompts_;
};

}  // namespace tapvane
