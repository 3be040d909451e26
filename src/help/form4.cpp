/*
 * Keeps the help window's state and turns its clicks into file reads, web requests, shortcuts and
 * message boxes. Changes to the state are followed by a refresh, on which an attached view redraws
 * from the accessors. The update check is the one asynchronous path: checkNewVer sends the
 * request, its callback drops stale answers, and showCheckResult words the outcome. Closing the
 * window or ending the program cancels a pending check through forgetCheck.
 */
#include "help/form4.h"

#include <optional>
#include <utility>

#include "help/update_check.h"
#include "model/version.h"
#include "storage/codepage.h"
#include "storage/files.h"

namespace tapvane {

Form4::Form4(storage::ProgramFolder folder, platform::Platform& platform, Prompts& prompts,
             Links links, std::string executablePath)
    : folder_(std::move(folder)),
      platform_(platform),
      prompts_(prompts),
      links_(std::move(links)),
      executablePath_(std::move(executablePath)) {}

void Form4::open() {
    // Each new opening starts again at the help text and reads its file afresh, whatever was shown
    // when the window was last closed.
    if (!open_) {
        switchTextCaption_ = kShowHotkeys;
        openHelpFile(kHelpFile);
        caption_ = kCaptionHelp;
        open_ = true;
    }
    if (view_) {
        view_->refresh();
        view_->show();
        view_->setTopmost(true);
    }
}

void Form4::openHelpFile(const std::string& name) {
    const std::optional<std::string> bytes = storage::readFile(folder_.helpPath(name));
    // A missing result and an empty file get different notes, both placed in the text box where
    // the help would stand, so no message box is needed.
    if (!bytes) {
        shownText_ = "找不到帮助文件“" + name + "”，请把它放回程序所在的文件夹。";
    } else if (bytes->empty()) {
        shownText_ = "帮助文件“" + name + "”是空的。";
    } else {
        shownText_ = storage::decodeAnsi(*bytes);
    }
    refresh();
}

void Form4::switchTextClick() {
    // The button's caption doubles as the state: it names the text the next click brings, so
    // kShowHotkeys means the help text is on display now.
    if (switchTextCaption_ == kShowHotkeys) {
        switchTextCaption_ = kShowHelp;
        caption_ = kCaptionHotkeys;
        // Runs after both captions are set, because the refresh at its end is what draws them.
        openHelpFile(kHotkeyFile);
    } else {
        switchTextCaption_ = kShowHotkeys;
        caption_ = kCaptionHelp;
        openHelpFile(kHelpFile);
    }
}

void Form4::copyClick(const std::string& selectedText) {
    platform_.shell.setClipboardText(selectedText);
}

void Form4::checkNewVer() {
    if (checking_) {
        return;
    }
    checking_ = true;
    checkUpdateEnabled_ = false;
    refresh();
    // The flags and this number are set before the request goes out, so the callback finds them in
    // place however soon it runs.
    const std::uint64_t check = ++check_;
    std::weak_ptr<int> alive = alive_;
    platform_.network.httpGet(links_.updatePage, kUpdateTimeoutMs,
                              [this, alive, check](const platform::HttpResult& result) {
                                  // The token is tested first, since check_ can only be read while
                                  // this object exists. For example, check 1 is sent, closing
                                  // raises check_ to 2, and a new check takes 3: the late answer
                                  // for 1 no longer matches and is dropped.
                                  if (alive.expired() || check != check_) {
                                      return;
                                  }
                                  checking_ = false;
                                  checkUpdateEnabled_ = true;
                                  refresh();
                                  showCheckResult(result);
                              });
}

void Form4::showCheckResult(const platform::HttpResult& result) {
    const std::string running = versionText();
    const UpdateCheckResult r = evaluateUpdatePage(result.ok, result.body, running);
    switch (r.kind) {
        case UpdateCheckResult::Kind::Unreachable: {
            std::string text = "无法访问版本更新页面，请检查网络连接后再试。";
            // A status such as 404 is shown as "(HTTP 404)". With status 0 or 200 the number
            // explains nothing, so the error text is added instead, if there is one.
            if (result.status != 0 && result.status != 200) {
                text += "\r\n(HTTP " + std::to_string(result.status) + ")";
            } else if (!result.error.empty()) {
                text += "\r\n(" + result.error + ")";
            }
            prompts_.information(kDisplayName, text);
            break;
        }
        case UpdateCheckResult::Kind::NoVersion:
            prompts_.information(kDisplayName, "未能从版本更新页面读取到版本号，请稍后再试。");
            break;
        case UpdateCheckResult::Kind::Newer:
            if (prompts_.question(kDisplayName, "最新版本为：" + r.latest +
                                                    "，您正在使用的版本为：" + running + "\r\n" +
                                                    "是否下载此最新版本？ ")) {
                platform::openWebPage(platform_.shell, links_.downloadPage);
                platform::openWebPage(platform_.shell, links_.mirrorPage);
            }
            break;
        case UpdateCheckResult::Kind::Current:
            prompts_.plain(kDisplayName, "最新版本为：" + r.latest + "，您正在使用此最新版本。");
            break;
        case UpdateCheckResult::Kind::Older:
            // The page lags behind the release in use (a test build, or a page not yet
            // updated): nothing to download, and the version in use is not called the latest.
            prompts_.plain(kDisplayName, "最新版本为：" + r.latest + "，您正在使用的版本为：" +
                                             running + "，比此版本更新。");
            break;
    }
}

void Form4::createShortcut(const std::string& kind) {
    platform::ShortcutPlace place;
    if (kind == kDesktop) {
        place = platform::ShortcutPlace::Desktop;
    } else if (kind == kStartup) {
        place = platform::ShortcutPlace::Startup;
    } else {
        return;
    }
    switch (platform_.shell.createShortcut(place, kShortcutName, executablePath_)) {
        case platform::ShortcutResult::Made:
            // `kind` is also the start of the message, so the constants must stay readable to the
            // user.
            prompts_.plain(kDisplayName, kind + "快捷方式建立完成！");
            break;
        case platform::ShortcutResult::Failed:
            prompts_.warning(kDisplayName, kind + "快捷方式建立失败！");
            break;
        case platform::ShortcutResult::PathUnsafe:
            prompts_.warning(kDisplayName, kind + "快捷方式建立失败！" + kUnsafePathReason);
            break;
    }
}

void Form4::serviceLinkClick() {
    // When the page does not open, the warning carries its address so the user can enter it by
    // hand.
    if (!platform::openWebPage(platform_.shell, links_.chatPage)) {
        prompts_.warning(kDisplayName, "无法打开网页，请在浏览器中访问：\r\n" + links_.chatPage);
    }
}

void Form4::unload() {
    close();
}

void Form4::forgetCheck() {
    if (checking_) {
        // The answer is dropped when it comes, and a check started later is not taken for
        // this one.
        ++check_;
        checking_ = false;
        checkUpdateEnabled_ = true;
        refresh();
    }
}

void Form4::close() {
    // The answer belongs to the window: once it is closed, a message box popping up later with
    // no window behind it would come from nowhere.
    forgetCheck();
    // A second close, such as the unload at shutdown after the user closed the window, ends here
    // without hiding the view again.
    if (!open_) {
        return;
    }
    open_ = false;
    if (view_) {
        view_->hide();
    }
}

void Form4::refresh() {
    // Without an attached view the state still changes, and open() refreshes the view when it
    // shows the window.
    if (view_) {
        view_->refresh();
    }
}

}  // namespace tapvane
