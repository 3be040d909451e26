// The help window's update check against a real HTTP server on 127.0.0.1, through the real
// network; everything else is the recording fake.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/application.h"
#include "help/form4.h"
#include "platform/curl/curl_network.h"
#include "platform/fake/fake_platform.h"
#include "pump.h"
#include "support/recording_views.h"
#include "support/temp_folder.h"
#include "test_http_server.h"

using namespace tapvane;
using test::TestHttpServer;
using Strings = std::vector<std::string>;

namespace {

struct UpdateCheckOverHttp : ::testing::Test {
    static void SetUpTestSuite() {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) {
            ::unsetenv(name);
        }
    }

    test::TempFolder tmp;
    platform::FakePlatform fake;
    platform::CurlNetwork net;
    // Seven of the eight parts are the same recording fake; the last is the real network. `fake`
    // and `net` are declared above so that they exist before this member is built from them and go
    // after it.
    platform::Platform platform{fake, fake, fake, fake, fake, fake, fake, net};
    tapvane::testing::ScriptedPrompts prompts;

    // Runs one check of `updatePage` to its message.
    void check(const std::string& updatePage) {
        // The form turns its button off while a check runs and on again once the check has ended,
        // so the button is the signal to wait for. A failed ASSERT here returns from this helper
        // and not from the test that called it, so the caller still has to check `prompts` itself.
        Links links;
        links.updatePage = updatePage;
        Form4 form(storage::ProgramFolder(tmp.root()), platform, prompts, links, "Tapvane");
        form.checkUpdateClick();
        EXPECT_FALSE(form.checkUpdateEnabled());
        ASSERT_TRUE(test::pumpUntil(net, [&] { return form.checkUpdateEnabled(); }));
    }
    Strings opened() const { return fake.logged("open "); }
};

}  // namespace

TEST_F(UpdateCheckOverHttp, AnswersWithTheMessageForWhatThePageSays) {
    TestHttpServer server([](const std::string& path) {
        if (path == "/newer") {
            // The tag splits the number in the page, yet the message expected below says
            // 1.1115.731: markup inside a version has to be dropped before it is read.
            return TestHttpServer::ok("<p>最新版本 VER=1.11<wbr>15.731 [`]</p>",
                                      "text/html; charset=utf-8");
        }
        if (path == "/same") {
            // Text directly against both ends shows that the version is what stands between "VER="
            // and "[`]".
            return TestHttpServer::ok("xxVER=1.1115.730[`]yy");
        }
        if (path == "/blank") {
            return TestHttpServer::ok("<html>维护中</html>");
        }
        // The 404 carries a well-formed, higher version on purpose. The row for "/missing" expects
        // the HTTP error, so a body read in spite of the status would fail it.
        TestHttpServer::Reply missing;
        missing.status = 404;
        missing.body = "VER=9.9.9[`]";
        return missing;
    });
    const std::string unreachable =
        "http://127.0.0.1:" + std::to_string(TestHttpServer::unusedPort()) + "/ver.html";
    const std::string newer =
        "ask: 最新版本为：1.1115.731，您正在使用的版本为：1.1115.730\r\n是否下载此最新版本？ ";
    const std::string cannotReach = "info: 无法访问版本更新页面，请检查网络连接后再试。";

    struct Case {
        std::string url;
        // Answers for the "ask" box, in order; empty where the message is a plain or info box that
        // asks nothing.
        std::vector<bool> yes;
        std::string shown;  // the message, or the start of it
        Strings opened;
    };
    // The first two rows differ in the answer alone: yes opens both download pages in this order,
    // no opens none.
    const Case cases[] = {
        {server.url("/newer"),
         {true},
         newer,
         {"https://tapvanix.example.com/download.html", "https://mirror.tapvanix.example.com/"}},
        {server.url("/newer"), {false}, newer, {}},
        {server.url("/same"), {}, "plain: 最新版本为：1.1115.730，您正在使用此最新版本。", {}},
        {server.url("/blank"), {}, "info: 未能从版本更新页面读取到版本号，请稍后再试。", {}},
        {server.url("/missing"), {}, cannotReach + "\r\n(HTTP 404)", {}},
        {unreachable, {}, cannotReach, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The rows share the fixture's fake and prompts. Without the reset, the second row would
        // find two messages and the pages opened by the first.
        fake.clearLog();
        prompts.shown.clear();
        prompts.answers.assign(c.yes.begin(), c.yes.end());
        check(c.url);
        // An ASSERT, since the next line indexes the first message.
        ASSERT_EQ(prompts.shown.size(), 1u);
        // Compares the start alone: for the unreachable port, whatever follows `cannotReach` is
        // left open, while the 404 row pins its "(HTTP 404)" too.
        EXPECT_EQ(prompts.shown[0].substr(0, c.shown.size()), c.shown);
        EXPECT_EQ(opened(), c.opened);
    }
}

// The page answers only once the help window has been closed: the answer is dropped, and a
// check made after reopening the window answers as usual.
TEST_F(UpdateCheckOverHttp, AnAnswerAfterTheWindowClosedIsDropped) {
    // The handler uses these three from the server's thread. They are declared before the server
    // so that they are destroyed after it.
    std::mutex mutex;
    std::condition_variable released;
    bool windowClosed = false;
    TestHttpServer server([&](const std::string&) {
        std::unique_lock<std::mutex> lock(mutex);
        // Bounded only so that a broken test cannot hang the server.
        released.wait_for(lock, std::chrono::seconds(60), [&] { return windowClosed; });
        // `windowClosed` stays true after the first request, so the second check gets this answer
        // without a wait.
        return TestHttpServer::ok("VER=1.1115.730[`]");
    });
    Links links;
    links.updatePage = server.url("/ver.html");
    tapvane::testing::RecordingView view;
    Form4 form(storage::ProgramFolder(tmp.root()), platform, prompts, links, "Tapvane");
    form.attach(&view);

    form.open();
    form.checkUpdateClick();
    // The window may close only once the server has read the request; earlier, the test could pass
    // without an answer ever being under way.
    ASSERT_TRUE(test::pumpUntil(net, [&] { return server.requests() == 1; }));
    form.closeClick();
    EXPECT_FALSE(view.shown);
    {
        // Set under the handler's mutex, so the change cannot slip in between its look at the flag
        // and its going to sleep, which would lose the wake-up.
        const std::lock_guard<std::mutex> lock(mutex);
        windowClosed = true;
    }
    released.notify_all();
    // Waits on the network and not on the button, because the point is that the request has
    // finished and still nothing was shown.
    ASSERT_TRUE(test::pumpUntil(net, [&] { return net.outstanding() == 0; }));
    EXPECT_EQ(prompts.shown, Strings{});
    EXPECT_FALSE(view.shown);

    form.open();
    form.checkUpdateClick();
    ASSERT_TRUE(test::pumpUntil(net, [&] { return form.checkUpdateEnabled(); }));
    EXPECT_EQ(prompts.shown, Strings{"plain: 最新版本为：1.1115.730，您正在使用此最新版本。"});
    form.attach(nullptr);
}

// The page answers only after the quit was confirmed, while the shutdown asks whether to save:
// no box of the check pops up over that question, nor after it.
TEST_F(UpdateCheckOverHttp, AnAnswerAfterTheQuitWasConfirmedIsDropped) {
    std::mutex mutex;
    std::condition_variable released;
    bool quitConfirmed = false;
    TestHttpServer server([&](const std::string&) {
        std::unique_lock<std::mutex> lock(mutex);
        released.wait_for(lock, std::chrono::seconds(60), [&] { return quitConfirmed; });
        // 9.9.9 is higher than the program's 1.1115.730, so an answer that got through would raise
        // a question box and show up in `prompts.shown`.
        return TestHttpServer::ok("VER=9.9.9[`]");
    });
    // Here the application makes its own links, so the server's address reaches it through the
    // settings file, which has to be there before the application starts.
    tmp.write("Tapvane.inf", "[Links]\r\nUpdatePage=" + server.url("/ver.html") + "\r\n");
    tapvane::testing::RecordingForm1View mainView;
    Application app(storage::ProgramFolder(tmp.root()), platform, prompts, "Tapvane");
    app.attach({&mainView, nullptr, nullptr, nullptr, nullptr, nullptr});
    app.form1.Form_Load();
    app.form1.helpClick();
    app.form4.checkUpdateClick();
    ASSERT_TRUE(test::pumpUntil(net, [&] { return server.requests() == 1; }));

    bool delivered = false;
    // Runs while a box is up. It ignores the quit question and waits for the one about saving;
    // only then does it let the server answer, and it pumps the network inside the open box until
    // the request is done. `delivered` keeps a later call from doing it again.
    prompts.whileShown = [&] {
        if (delivered || prompts.shown.back() != "ask: 保存当前设置为点击方案吗？") {
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            quitConfirmed = true;
        }
        released.notify_all();
        delivered = test::pumpUntil(net, [&] { return net.outstanding() == 0; });
    };
    prompts.answers = {true, false};  // "退出" -> 是; save as a scheme -> 否
    app.form1.exitClick();
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(mainView.quitCalled);
    // Exactly the two questions of the shutdown: a third entry would be the check's box.
    EXPECT_EQ(prompts.shown, (Strings{"ask: 确定要退出\"Tapvanix\"吗？", "ask: 保存当前设置为点击方案吗？"}));
    EXPECT_EQ(opened(), Strings{});
    app.form1.attach(nullptr, nullptr, nullptr);
}
