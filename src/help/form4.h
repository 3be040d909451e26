#pragma once

// The help window "帮助": shows the help or the hotkey text from the program folder, copies a
// selection to the clipboard, checks the update page for a newer version, creates shortcuts to
// the program and opens the customer-service page.

#include <cstdint>
#include <memory>
#include <string>

#include "help/links.h"
#include "platform/platform.h"
#include "storage/program_folder.h"
#include "view/views.h"

namespace tapvane {

class Form4 {
  public:
    // Texts of the window, the same for every front end.
    static constexpr const char* kCaptionHelp = "帮助";
    static constexpr const char* kCaptionHotkeys = "热键";
    static constexpr const char* kShowHotkeys = "显示热键内容";
    static constexpr const char* kShowHelp = "显示帮助内容";
    static constexpr const char* kCopy = "复制选中内容至剪切板";               // Command2
    static constexpr const char* kCheckUpdate = "检查新版本";                  // Command5
    static constexpr const char* kShortcutsFrame = "创建启动快捷方式";         // Frame1
    static constexpr const char* kStartupShortcut = "在启动组里创建快捷方式";  // Command8
    static constexpr const char* kDesktopShortcut = "在桌面创建快捷方式";      // Command7
    static constexpr const char* kEmailPrefix = "客户服务邮箱：";
    static constexpr const char* kQQPrefix = "客户服务QQ：";
    static constexpr const char* kServiceLink = "点击开始对话/留言(需开启QQ)";  // Label14
    static constexpr const char* kClose = "关闭";                               // Label1

    // The two texts, read from the program folder's help folder.
    static constexpr const char* kHelpFile = "Tapvanix帮助.txt";
    static constexpr const char* kHotkeyFile = "Tapvanix热键.txt";

    // Where createShortcut puts the shortcut, as the buttons name it.
    static constexpr const char* kDesktop = "桌面";
    static constexpr const char* kStartup = "启动组";
    // The name of the shortcuts.
    static constexpr const char* kShortcutName = "Tapvanix";
    // Why no shortcut was made for a program whose path the shortcut's format cannot carry.
    static constexpr const char* kUnsafePathReason =
        "\r\n程序所在文件夹的路径含有快捷方式无法保存的字符（控制字符或无效的文字编码），"
        "请将程序移到其他文件夹后再试。";

    // The update page gets this long to answer.
    static constexpr int kUpdateTimeoutMs = 10000;

    // `executablePath` is the program the shortcuts start.
    Form4(storage::ProgramFolder folder, platform::Platform& platform, Prompts& prompts,
          Links links, std::string executablePath);
    Form4(const Form4&) = delete;
    Form4& operator=(const Form4&) = delete;

    // The view must stay valid while attached; detach (nullptr) before destroying it.
    void attach(WindowView* view) { view_ = view; }

    // Opens the window, on top, with the help text. An open window is only brought forward and
    // keeps showing what it shows.
    void open();
    bool isOpen() const { return open_; }

    // Puts the text of `name` in the program folder into the text box.
    void openHelpFile(const std::string& name);

    // Switches between the help text and the hotkey text.
    void switchTextClick();  // Command1
    // Copies the text box's selection to the clipboard.
    void copyClick(const std::string& selectedText);  // Command2
    // The update check: asks the update page and answers with a message once it has replied.
    void checkUpdateClick() { checkNewVer(); }  // Command5
    void checkNewVer();
    void desktopShortcutClick() { createShortcut(kDesktop); }  // Command7
    void startupShortcutClick() { createShortcut(kStartup); }  // Command8
    // `kind` is kDesktop or kStartup; any other kind does nothing.
    void createShortcut(const std::string& kind);
    // The customer-service link.
    void serviceLinkClick();  // Label14
    // "关闭", the window frame's close, and the close at shutdown. A check still running when
    // the window closes ends without a message.
    void closeClick() { close(); }  // Label1
    void closeByFrame() { close(); }
    void unload();
    // The program is ending (the quit was confirmed): a check still running ends without a
    // message, so no box pops up over the questions of the shutdown. The window stays as it is
    // until the shutdown unloads it.
    void forgetCheck();

    // --- State the view draws --------------------------------------------------------------
    const std::string& caption() const { return caption_; }
    const std::string& shownText() const { return shownText_; }                  // Text1
    const std::string& switchTextCaption() const { return switchTextCaption_; }  // Command1
    bool checkUpdateEnabled() const { return checkUpdateEnabled_; }              // Command5
    std::string emailLabel() const { return kEmailPrefix + links_.serviceEmail; }
    std::string qqLabel() const { return kQQPrefix + links_.serviceQQ; }
    const Links& links() const { return links_; }
    bool checking() const { return checking_; }

  private:
    void close();
    void refresh();
    void showCheckResult(const platform::HttpResult& result);

    storage::ProgramFolder folder_;
    platform::Platform& platform_;
    Prompts& prompts_;
    Links links_;
    std::string executablePath_;
    WindowView* view_ = nullptr;

    bool open_ = false;
    std::string caption_ = kCaptionHelp;
    std::string shownText_;
    std::string switchTextCaption_ = kShowHotkeys;
    bool checkUpdateEnabled_ = true;
    bool checking_ = false;
    // Counts checks; an answer for an older one (dropped by closing) is ignored.
    std::uint64_t check_ = 0;
    // The network's answer may come after this presenter is gone: it holds only a weak
    // reference to this token and does nothing once the token has expired.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tapvane
