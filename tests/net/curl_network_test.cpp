/*
 * Checks CurlNetwork against an HTTP server that runs inside the test process, and checks the
 * decoding of response bodies into UTF-8. A request made with httpGet is answered only while the
 * test pumps the network: pumpUntil waits on the notify descriptor and calls deliverCompleted,
 * which runs the callbacks on the test's own thread. Most tests go through get(), which turns that
 * into a plain call returning the result. The rest use httpGet directly, because they look at the
 * moment before delivery or at a network destroyed before it.
 */
#include "platform/curl/curl_network.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pump.h"
#include "storage/codepage.h"
#include "test_http_server.h"

using namespace tapvane;
using platform::CurlNetwork;
using platform::HttpResult;
using test::TestHttpServer;

namespace {

struct CurlNetworkTest : ::testing::Test {
    // Runs once before the suite's first test, so the variables are gone before any test here
    // builds a CurlNetwork; libcurl takes its proxy settings from them.
    static void SetUpTestSuite() {
        // The tests talk to 127.0.0.1 directly, whatever proxy the machine is set up for.
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
            ::unsetenv(name);
        }
    }

    // One request, delivered; nullopt when no answer came.
    std::optional<HttpResult> get(CurlNetwork& net, const std::string& url, int timeoutMs = 10000) {
        std::optional<HttpResult> answer;
        net.httpGet(url, timeoutMs, [&](const HttpResult& r) { answer = r; });
        // pumpUntil gives up after 60 s, well past the default timeout of 10 s, so a request that
        // times out still comes back as a failed HttpResult and not as a missing answer.
        if (!test::pumpUntil(net, [&] { return answer.has_value(); })) {
            ADD_FAILURE() << "no answer for " << url;
        }
        // Empty after a failed wait; callers check it with ASSERT_TRUE before they dereference it.
        return answer;
    }
};

}  // namespace

TEST_F(CurlNetworkTest, AnswersOnTheCallersThreadAndNeverInsideTheCall) {
    TestHttpServer server([](const std::string& path) {
        return TestHttpServer::ok("page " + path + " 版本", "text/html; charset=utf-8");
    });
    CurlNetwork net;
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::string> bodies;
    net.httpGet(server.url("/a"), 10000, [&](const HttpResult& r) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.status, 200);
        bodies.push_back(r.body);
        // A callback may ask again.
        net.httpGet(server.url("/b"), 10000, [&](const HttpResult& again) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            bodies.push_back(again.body);
        });
    });
    // Nothing has pumped the network yet, so even an answer that has already arrived must not have
    // reached the callback.
    EXPECT_TRUE(bodies.empty());
    EXPECT_EQ(net.outstanding(), 1u);
    // Two bodies are reached only if the request made inside the first callback is itself sent and
    // delivered by later rounds of the same pump.
    ASSERT_TRUE(test::pumpUntil(net, [&] { return bodies.size() == 2; }));
    EXPECT_EQ(bodies, (std::vector<std::string>{"page /a 版本", "page /b 版本"}));
    EXPECT_EQ(net.outstanding(), 0u);
    EXPECT_EQ(server.requests(), 2);
}

TEST_F(CurlNetworkTest, StatusOtherThan200IsNotOkButKeepsTheBody) {
    TestHttpServer server([](const std::string&) {
        TestHttpServer::Reply r;
        r.status = 404;
        r.body = "gone";
        return r;
    });
    CurlNetwork net;
    const auto r = get(net, server.url("/ver.html"));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->body, "gone");
    EXPECT_EQ(r->error, "HTTP 404");
}

// The handler sends /old to /new, /loop back to itself and /file to a local file; any other path
// answers with a body that names it, which shows where the client ended up.
TEST_F(CurlNetworkTest, FollowsRedirectsToWebAddressesOnlyAndNotForever) {
    TestHttpServer server([](const std::string& path) {
        TestHttpServer::Reply r;
        if (path == "/old") {
            r.status = 302;
            r.headers = "Location: /new\r\n";
        } else if (path == "/loop") {
            r.status = 302;
            r.headers = "Location: /loop\r\n";
        } else if (path == "/file") {
            r.status = 302;
            r.headers = "Location: file:///etc/hostname\r\n";
        } else {
            r.body = "arrived at " + path;
        }
        return r;
    });
    CurlNetwork net;
    auto r = get(net, server.url("/old"));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->body, "arrived at /new");

    r = get(net, server.url("/loop"));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_FALSE(r->error.empty());
    // The server's count runs on across the requests: /old and /new make 2, the first /loop makes
    // 1, and each followed redirect adds one more. With a limit of 5 the sum would be 2 + 1 + 5 =
    // 8. The check has to stand before the /file request, which would add to the count.
    EXPECT_EQ(server.requests(), 2 + 1 + static_cast<int>(CurlNetwork::Limits{}.maxRedirects));

    r = get(net, server.url("/file"));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    // An empty body shows that nothing of the local file was read into the result.
    EXPECT_EQ(r->body, "");
}

TEST_F(CurlNetworkTest, RefusesOtherAddressesWithoutConnecting) {
    CurlNetwork net;
    // The last address has no scheme. libcurl by itself would guess http for it, so its refusal
    // shows that the scheme has to be written out.
    for (const char* url :
         {"file:///etc/hostname", "ftp://127.0.0.1/", "javascript:1", "", "127.0.0.1/ver.html"}) {
        SCOPED_TRACE(url);
        const auto r = get(net, url);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->status, 0);
        EXPECT_EQ(r->body, "");
        EXPECT_FALSE(r->error.empty());
    }
}

TEST_F(CurlNetworkTest, NoServerOrNoAnswerEndsAsAFailure) {
    CurlNetwork net;
    // The port was bound and closed again, so no server answers there and the connection itself
    // fails, leaving the status at 0.
    auto r = get(net, "http://127.0.0.1:" + std::to_string(TestHttpServer::unusedPort()) + "/");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->status, 0);
    EXPECT_FALSE(r->error.empty());

    TestHttpServer silent([](const std::string&) {
        TestHttpServer::Reply reply;
        reply.hang = true;
        return reply;
    });
    // The server accepts and reads this request but sends nothing, so only the 300 ms timeout can
    // end it.
    r = get(net, silent.url("/"), 300);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->status, 0);
    EXPECT_FALSE(r->error.empty());
}

TEST_F(CurlNetworkTest, ABodyOverTheLimitIsAFailure) {
    TestHttpServer server([](const std::string& path) {
        return TestHttpServer::ok(std::string(path == "/big" ? 5000 : 1000, 'x'));
    });
    // The second limit is the body size in bytes. A body of exactly 1000 passes and one of 5000
    // fails, with an error text that names the limit.
    CurlNetwork net(CurlNetwork::Limits{5, 1000});
    auto r = get(net, server.url("/small"));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->body.size(), 1000u);

    r = get(net, server.url("/big"));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_LE(r->body.size(), 1000u);
    EXPECT_NE(r->error.find("1000"), std::string::npos) << r->error;
}

TEST_F(CurlNetworkTest, DestroyingTheNetworkCancelsAndNeverCallsBack) {
    TestHttpServer silent([](const std::string&) {
        TestHttpServer::Reply reply;
        reply.hang = true;
        return reply;
    });
    // Declared outside the block so that it outlives the network and can still be read after the
    // destructor has run.
    bool called = false;
    {
        CurlNetwork net;
        // The timeout of ten minutes cannot pass during the test, so the request is still open
        // when the block ends.
        net.httpGet(silent.url("/"), 600000, [&](const HttpResult&) { called = true; });
        // This address is refused without connecting, so its result needs no server; as nothing
        // pumps the network, it is still undelivered at destruction and has to be dropped.
        net.httpGet("file:///etc/hostname", 1000, [&](const HttpResult&) { called = true; });
    }
    EXPECT_FALSE(called);
}

TEST_F(CurlNetworkTest, ChineseCharsetsAreDecodedAndEverythingElseIsTakenAsUtf8) {
    const std::string text = "最新版本 VER=1.2[`]";
    const std::string gbk = storage::encodeAnsi(text);
    struct Case {
        std::string body;
        std::string contentType;
        std::string expected;
    };
    // In the last case each bad byte counts singly: C0 AF is an overlong form and gives two
    // U+FFFD, ED A0 80 encodes a surrogate and gives three, and the cut-off E4 B8 gives two, while
    // x, y and z stay.
    const Case cases[] = {
        {gbk, "text/html; charset=GBK", text},
        {gbk, "text/html;charset=\"gb2312\"", text},
        {gbk, "text/html; format=x; Charset=GB18030", text},
        {gbk, "text/html; charset=x-gbk", text},
        {text, "text/html; charset=utf-8", text},
        {text, "text/html", text},
        {"\xEF\xBB\xBF" + text, "", text},
        // Not UTF-8 and not declared: every bad byte becomes U+FFFD, the rest is kept.
        {"a" + gbk.substr(0, 2) + "b", "text/plain",
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
        {"x\xC0\xAFy\xED\xA0\x80z\xE4\xB8", "",
         "x\xEF\xBF\xBD\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBD"
         "\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        EXPECT_EQ(platform::decodeHttpBody(c.body, c.contentType), c.expected);
    }

    // And the same through a real response.
    TestHttpServer server(
        [&](const std::string&) { return TestHttpServer::ok(gbk, "text/html; charset=GBK"); });
    CurlNetwork net;
    const auto r = get(net, server.url("/"));
    ASSERT_TRUE(r);
    // The text matches only if the charset in the response's Content-Type header was used to
    // decode the body.
    EXPECT_EQ(r->body, text);
}
