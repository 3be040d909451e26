/*
 * Drives the help window Form4 without a real window, network or desktop. The fixture gives it a
 * temporary program folder, a fake platform that logs requests and holds back web replies, prompts
 * with scripted answers, and a view that records calls. A test clicks through the form's methods
 * and then compares the shown text, the log and the prompts. An update check has two steps: the
 * click queues a request, and the result appears when the test calls answerNext, so closing or
 * destroying the window in between can be tried.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "help/form4.h"
#include "platform/fake/fake_platform.h"
#include "storage/codepage.h"
#include "support/recording_views.h"
#include "support/temp_folder.h"

using namespace tapvane;
using tapvane::testing::RecordingView;
using tapvane::testing::ScriptedPrompts;
using Strings = std::vector<std::string>;

namespace {

constexpr const char* kExe = "/opt/tapvane/Tapvane";
const std::string kHelpText = "Tapvanix 使用说明\r\n按 F12 记录位置。\r\n";
const std::string kHotkeyText = "F12  记录当前鼠标位置\r\n";

// A successful reply: status 200, the given body and no error text.
platform::HttpResult page(std::string body) {
    return {true, 200, std::move(body), ""};
}

struct HelpWindow : ::testing::Test {
    tapvane::test::TempFolder tmp;
    platform::FakePlatform fake;
    ScriptedPrompts prompts;
    RecordingView view;
    // Built from tmp, fake and prompts, so it is declared after them. It is then also destroyed
    // first, while they still exist.
    Form4 form{storage::ProgramFolder(tmp.root()), fake.platform(), prompts, Links{}, kExe};

    HelpWindow() { form.attach(&view); }

    void writeHelpFiles() {
        // Stored in the encoding the help files have on disk. The tests compare the shown text
        // with the UTF-8 constants, so the form has to decode it.
        tmp.write("Tapvanix帮助.txt", storage::encodeAnsi(kHelpText));
        tmp.write("Tapvanix热键.txt", storage::encodeAnsi(kHotkeyText));
    }
    // The web addresses opened so far, without the "open " in front of them in the log.
    Strings opened() const { return fake.logged("open "); }
};

}  // namespace

TEST_F(HelpWindow, OpensOnTopWithTheHelpText) {
    // The file is found whatever the letter case of its name.
    tmp.write("TAPVANIX帮助.TXT", storage::encodeAnsi(kHelpText));
    form.open();
    EXPECT_TRUE(form.isOpen());
    EXPECT_EQ(form.caption(), "帮助");
    EXPECT_EQ(form.shownText(), kHelpText);
    // The button's caption names the text it would switch to, not the one being shown.
    EXPECT_EQ(form.switchTextCaption(), "显示热键内容");
    EXPECT_TRUE(form.checkUpdateEnabled());
    EXPECT_TRUE(view.shown);
    EXPECT_TRUE(view.topmost);
    EXPECT_EQ(form.emailLabel(), "客户服务邮箱：service@tapvanix.example.com");
    EXPECT_EQ(form.qqLabel(), "客户服务QQ：10000");
}

TEST_F(HelpWindow, TheToggleSwitchesBetweenHelpAndHotkeys) {
    writeHelpFiles();
    form.open();
    form.switchTextClick();
    EXPECT_EQ(form.caption(), "热键");
    EXPECT_EQ(form.switchTextCaption(), "显示帮助内容");
    EXPECT_EQ(form.shownText(), kHotkeyText);
    form.switchTextClick();
    EXPECT_EQ(form.caption(), "帮助");
    EXPECT_EQ(form.switchTextCaption(), "显示热键内容");
    EXPECT_EQ(form.shownText(), kHelpText);
}

TEST_F(HelpWindow, EachOpeningStartsWithHelpButOpeningAnOpenWindowOnlyBringsItForward) {
    writeHelpFiles();
    form.open();
    form.switchTextClick();
    // The window is still open and on the hotkey text. This second open must neither reload nor
    // reset it, and the view just gets show and topmost once more.
    form.open();
    EXPECT_EQ(form.caption(), "热键");
    EXPECT_EQ(form.shownText(), kHotkeyText);
    EXPECT_EQ(view.calls, (Strings{"show", "topmost", "show", "topmost"}));

    form.closeClick();
    EXPECT_FALSE(form.isOpen());
    EXPECT_FALSE(view.shown);
    // After a real close the form starts over with the help text, so the choice of text does not
    // outlast the window.
    form.open();
    EXPECT_EQ(form.caption(), "帮助");
    EXPECT_EQ(form.switchTextCaption(), "显示热键内容");
    EXPECT_EQ(form.shownText(), kHelpText);
}

TEST_F(HelpWindow, AMissingOrEmptyFileIsNamedInTheTextBox) {
    // No help file has been written, so this is the missing case. The empty hotkey file below has
    // to be reported the same way instead of leaving a blank box.
    form.open();
    EXPECT_NE(form.shownText().find("Tapvanix帮助.txt"), std::string::npos) << form.shownText();
    tmp.write("Tapvanix热键.txt", "");
    form.switchTextClick();
    EXPECT_NE(form.shownText().find("Tapvanix热键.txt"), std::string::npos) << form.shownText();
}

TEST_F(HelpWindow, CopyPutsExactlyTheSelectionOnTheClipboard) {
    form.copyClick("第一行\r\n  second line ");
    EXPECT_EQ(fake.clipboard, "第一行\r\n  second line ");
    // An empty selection is copied too and replaces what the clipboard held. The two log entries
    // show that the second copy really reached the platform.
    form.copyClick("");
    EXPECT_EQ(fake.clipboard, "");
    EXPECT_EQ(fake.log().size(), 2u);
}

TEST_F(HelpWindow, TheUpdateCheckAnswersAfterThePageHasReplied) {
    // One reply and what must follow from it. yes holds the scripted answers to the download
    // question, shown the prompts with their kind in front, and opened the addresses that were
    // opened.
    struct Case {
        const char* name;
        platform::HttpResult answer;
        std::vector<bool> yes;
        Strings shown;
        Strings opened;
    };
    const std::string newer =
        "最新版本为：1.1115.731，您正在使用的版本为：1.1115.730\r\n是否下载此最新版本？ ";
    // The version stands between "VER=" and "[`]", with tags and blanks dropped:
    // "xVER=1.11<wbr>15.731 [`]y" gives 1.1115.731. Versions compare part by part as numbers, so
    // 1.1115.1000 is newer than 1.1115.730 and 1.999.999 is older, though text order says the
    // opposite. A missing part counts as zero, which makes 1.1115.730.0 the same version. The 404
    // row has a valid version in its body, which must be ignored because the request failed.
    const Case cases[] = {
        {"newer, yes",
         page("xVER=1.11<wbr>15.731 [`]y"),
         {true},
         {"ask: " + newer},
         {"https://tapvanix.example.com/download.html", "https://mirror.tapvanix.example.com/"}},
        {"newer, no", page("VER=1.1115.731[`]"), {false}, {"ask: " + newer}, {}},
        {"same",
         page("VER=1.1115.730[`]"),
         {},
         {"plain: 最新版本为：1.1115.730，您正在使用此最新版本。"},
         {}},
        {"same with a zero part more",
         page("VER=1.1115.730.0[`]"),
         {},
         {"plain: 最新版本为：1.1115.730.0，您正在使用此最新版本。"},
         {}},
        // The page lags behind: the version in use is not called the latest, and nothing is
        // offered for download.
        {"older",
         page("VER=1.1115.729[`]"),
         {},
         {"plain: 最新版本为：1.1115.729，您正在使用的版本为：1.1115.730，比此版本更新。"},
         {}},
        {"older, larger as text",
         page("VER=1.999.999[`]"),
         {},
         {"plain: 最新版本为：1.999.999，您正在使用的版本为：1.1115.730，比此版本更新。"},
         {}},
        {"newer, smaller as text",
         page("VER=1.1115.1000[`]"),
         {false},
         {"ask: 最新版本为：1.1115.1000，您正在使用的版本为：1.1115.730\r\n是否下载此最新版本？ "},
         {}},
        {"no marker",
         page("<html>maintenance</html>"),
         {},
         {"info: 未能从版本更新页面读取到版本号，请稍后再试。"},
         {}},
        {"not a version",
         page("VER=abc[`]"),
         {},
         {"info: 未能从版本更新页面读取到版本号，请稍后再试。"},
         {}},
        {"not found",
         {false, 404, "VER=9.9.9[`]", ""},
         {},
         {"info: 无法访问版本更新页面，请检查网络连接后再试。\r\n(HTTP 404)"},
         {}},
        {"no answer",
         {false, 0, "", "Timeout was reached"},
         {},
         {"info: 无法访问版本更新页面，请检查网络连接后再试。\r\n(Timeout was reached)"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one form, fake and prompts, so what the previous row left there is
        // cleared first.
        fake.clearLog();
        prompts.shown.clear();
        prompts.answers.assign(c.yes.begin(), c.yes.end());

        form.checkUpdateClick();
        EXPECT_EQ(fake.transcript(), "get https://tapvanix.example.com/ver.html 10000");
        // The button stays disabled while the reply is outstanding, and no prompt may appear yet.
        EXPECT_FALSE(form.checkUpdateEnabled());
        EXPECT_TRUE(prompts.shown.empty());

        // The reply is handled inside this call, so its effects can be checked directly
        // afterwards.
        ASSERT_TRUE(fake.answerNext(c.answer));
        EXPECT_TRUE(form.checkUpdateEnabled());
        EXPECT_EQ(prompts.shown, c.shown);
        EXPECT_EQ(opened(), c.opened);
        EXPECT_EQ(prompts.titles, Strings(prompts.shown.size(), "Tapvanix"));
        prompts.titles.clear();
    }
}

TEST_F(HelpWindow, ASecondClickWhileTheCheckRunsDoesNothing) {
    form.checkUpdateClick();
    form.checkUpdateClick();
    // One request in spite of two clicks, so the page's answer cannot be reported twice.
    EXPECT_EQ(fake.pendingRequests(), 1u);
    fake.answerNext(page("VER=1.1115.730[`]"));
    EXPECT_EQ(prompts.shown.size(), 1u);
    // The reply has ended the first check, so a new click starts another one.
    form.checkUpdateClick();
    EXPECT_EQ(fake.pendingRequests(), 1u);
}

// The answer belongs to the window: closed in any way while the page has not replied, the
// window shows no message later, and a check started after reopening it answers normally.
TEST_F(HelpWindow, AnAnswerAfterTheWindowClosedIsDropped) {
    // One way of closing the window, held as a member function pointer so that the same steps run
    // for all three.
    struct Way {
        const char* name;
        void (Form4::*close)();
    };
    const Way ways[] = {
        {"关闭", &Form4::closeClick},
        {"frame", &Form4::closeByFrame},
        {"shutdown", &Form4::unload},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        prompts.shown.clear();
        form.open();
        form.checkUpdateClick();
        (form.*way.close)();
        EXPECT_FALSE(view.shown);
        // Closing ends the check for the window even though its request is still waiting, so the
        // button is usable when the window opens again.
        EXPECT_TRUE(form.checkUpdateEnabled());
        view.calls.clear();

        form.open();
        form.checkUpdateClick();
        // The abandoned request is still queued in front of the new one. Asking merely whether the
        // window is open would not be enough, because it is open again when the old reply arrives.
        ASSERT_EQ(fake.pendingRequests(), 2u);
        // The old answer comes first and is not taken for the new check.
        fake.answerNext(page("VER=9.9.9[`]"));
        // Version 9.9.9 is newer than the one in use and would have brought up the download
        // question, so the silence shows that the old reply was dropped.
        EXPECT_TRUE(prompts.shown.empty());
        // The old reply must not end the new check either: the button stays disabled until the
        // second reply.
        EXPECT_FALSE(form.checkUpdateEnabled());
        fake.answerNext(page("VER=1.1115.730[`]"));
        EXPECT_EQ(prompts.shown, Strings{"plain: 最新版本为：1.1115.730，您正在使用此最新版本。"});
        EXPECT_TRUE(form.checkUpdateEnabled());
        EXPECT_EQ(opened(), Strings{});
        form.closeClick();
    }
}

TEST_F(HelpWindow, AnAnswerAfterTheWindowIsGoneDoesNothing) {
    // A form of its own on the heap, so that it can be destroyed while its request is still
    // waiting.
    auto gone = std::make_unique<Form4>(storage::ProgramFolder(tmp.root()), fake.platform(),
                                        prompts, Links{}, kExe);
    gone->checkUpdateClick();
    gone.reset();
    // True because the request outlived the form. Its handler must notice that the form is gone
    // and not touch it.
    EXPECT_TRUE(fake.answerNext(page("VER=9.9.9[`]")));
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(opened(), Strings{});
}

TEST_F(HelpWindow, ShortcutsReportWhatReallyHappened) {
    // desktop chooses which of the two buttons is clicked. logged is the call the platform must
    // receive, and it is the same whether the call then succeeds or fails.
    struct Case {
        platform::ShortcutResult result;
        bool desktop;
        std::string logged;
        std::string shown;
    };
    const std::string target = std::string(" Tapvanix ") + kExe;
    const Case cases[] = {
        {platform::ShortcutResult::Made, true, "shortcut desktop" + target,
         "plain: 桌面快捷方式建立完成！"},
        {platform::ShortcutResult::Made, false, "shortcut startup" + target,
         "plain: 启动组快捷方式建立完成！"},
        {platform::ShortcutResult::Failed, true, "shortcut desktop" + target,
         "warn: 桌面快捷方式建立失败！"},
        {platform::ShortcutResult::Failed, false, "shortcut startup" + target,
         "warn: 启动组快捷方式建立失败！"},
        {platform::ShortcutResult::PathUnsafe, true, "shortcut desktop" + target,
         std::string("warn: 桌面快捷方式建立失败！") + Form4::kUnsafePathReason},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        fake.clearLog();
        prompts.shown.clear();
        // Sets what the fake reports back. Success may be announced only for Made, and PathUnsafe
        // adds its reason to the failure message.
        fake.shortcutResult = c.result;
        if (c.desktop) {
            form.desktopShortcutClick();
        } else {
            form.startupShortcutClick();
        }
        EXPECT_EQ(fake.transcript(), c.logged);
        EXPECT_EQ(prompts.shown, Strings{c.shown});
    }
}

TEST_F(HelpWindow, TheContactLinkOpensTheChatPageFromTheSettings) {
    Links links;
    links.chatPage = "https://service.example.org/talk";
    links.serviceQQ = "88888";
    // A second form with its own links, since the fixture's form was built with the default ones.
    Form4 custom(storage::ProgramFolder(tmp.root()), fake.platform(), prompts, links, kExe);
    custom.serviceLinkClick();
    EXPECT_EQ(fake.transcript(), "open https://service.example.org/talk");
    EXPECT_EQ(custom.qqLabel(), "客户服务QQ：88888");
    EXPECT_TRUE(prompts.shown.empty());
}
