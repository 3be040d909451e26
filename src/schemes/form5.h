#pragma once

// The open dialog "打开": lists the schemes in the program folder, opens one (it applies at the
// next start: the program ends through the main window's shutdown) or deletes one.

#include <string>
#include <vector>

#include "keyclick/scheme_host.h"
#include "storage/scheme_names.h"
#include "view/views.h"

namespace tapvane {

class Form5 {
  public:
    static constexpr const char* kCaption = "打开";
    static constexpr const char* kFrame = "打开点击方案";
    static constexpr const char* kOpenAtNextStart =  // Check1
        "下次启动时默认打开此方案";
    static constexpr const char* kOpen = "打开";
    static constexpr const char* kDelete = "删除此方案";
    static constexpr const char* kCancel = "取消";

    Form5(SchemeHost& host, Prompts& prompts) : host_(host), prompts_(prompts) {}
    void attach(WindowView* view) { view_ = view; }

    void open();
    bool isOpen() const { return open_; }

    const std::vector<std::string>& entries() const { return entries_; }
    int selectedIndex() const { return selected_; }
    void setSelectedIndex(int index);
    bool buttonsEnabled() const { return !entries_.empty(); }
    bool openAtNextStart() const { return openAtNextStart_; }  // Check1
    void setOpenAtNextStart(bool on) { openAtNextStart_ = on; }

    void openClick();    // Command1 "打开"
    void deleteClick();  // Command3 "删除此方案"
    void cancelClick();  // Command2 "取消"
    void frameClose() { cancelClick(); }
    void unload();

    // At the very end of the shutdown that opening started: records the opened scheme, so it
    // is the one applied at the next start.
    void recordOpened();
    const std::string& openedName() const { return opened_; }

  private:
    std::string selectedName() const;
    void close();

    SchemeHost& host_;
    Prompts& prompts_;
    WindowView* view_ = nullptr;
    bool open_ = false;
    std::vector<storage::ListedScheme> listed_;
    std::vector<std::string> entries_;  // the names of listed_
    int selected_ = -1;
    bool openAtNextStart_ = false;
    std::string opened_;
};

}  // namespace tapvane
