/*
 * Runs the backend's httpGet against a real socket on the loopback address. Each request goes
 * through get(), which starts it and pumps messages until the callback has filled an Outcome; the
 * test then compares that with what the server was told to send. LocalServer accepts and answers
 * on a thread of its own, because the test's thread is busy with the message loop meanwhile.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/win32/win32_platform.h"
#include "win32/test_window.h"

namespace tapvane::platform::win32 {
namespace {

using test::pumpUntil;

// A one-connection web server on the loopback address: answers the first request with
// `response` as it stands, or, when `response` is empty, keeps the connection open without
// answering until it is stopped.
class LocalServer {
  public:
    explicit LocalServer(std::string response) : response_(std::move(response)) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; getsockname below reads back which one, for
        // url().
        address.sin_port = 0;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        int size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Started last, in the body, when every member is initialised: serve() uses request_ and
        // stop_, which are declared after thread_.
        thread_ = std::thread([this] { serve(); });
    }
    // stop_ is set before the join because serve() with an empty response_ loops until it sees it.
    // Closing the listener makes an accept still waiting for a client return INVALID_SOCKET, so
    // the thread also ends when no request came.
    ~LocalServer() {
        stop_ = true;
        closesocket(listener_);
        thread_.join();
        WSACleanup();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string request() const { return request_; }

  private:
    void serve() {
        const SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) {
            return;
        }
        char buffer[4096];
        // A request may arrive in several pieces, so reading goes on to the blank line that ends
        // the headers. A closed or failed connection ends the loop early.
        while (request_.find("\r\n\r\n") == std::string::npos) {
            const int got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            request_.append(buffer, static_cast<std::size_t>(got));
        }
        if (!response_.empty()) {
            send(client, response_.data(), static_cast<int>(response_.size()), 0);
        } else {
            while (!stop_) {
                Sleep(20);
            }
        }
        shutdown(client, SD_BOTH);
        closesocket(client);
    }

    std::string response_;
    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    std::thread thread_;
    std::string request_;
    std::atomic<bool> stop_{false};
};

// Content-Length counts bytes, not characters: 版本 takes 6 in UTF-8 but 4 in code page 936.
std::string answer(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Runs one request and the message loop until its answer arrives.
struct Outcome {
    bool answered = false;
    bool answeredInsideTheCall = false;
    DWORD thread = 0;
    HttpResult result;
};

Outcome get(Win32Platform& backend, const std::string& url, int timeoutMs) {
    // Shared with the callback, which may still come after a test has given up waiting.
    auto outcome = std::make_shared<Outcome>();
    // True only until httpGet returns; the callback copies it, which tells an answer given inside
    // the call from one delivered by the message loop.
    auto inside = std::make_shared<bool>(true);
    backend.httpGet(url, timeoutMs, [outcome, inside](const HttpResult& result) {
        outcome->answered = true;
        outcome->answeredInsideTheCall = *inside;
        outcome->thread = GetCurrentThreadId();
        outcome->result = result;
    });
    *inside = false;
    pumpUntil([&] { return outcome->answered; });
    return *outcome;
}

TEST(Win32Network, TheAnswerArrivesLaterOnTheCallersThread) {
    LocalServer server(answer("200 OK", "版本=1.1115.730\r\n"));
    Win32Platform backend;
    const Outcome outcome = get(backend, server.url("/ver.txt?from=1"), 10000);
    ASSERT_TRUE(outcome.answered);
    EXPECT_FALSE(outcome.answeredInsideTheCall);
    EXPECT_EQ(outcome.thread, GetCurrentThreadId());
    EXPECT_TRUE(outcome.result.ok) << outcome.result.error;
    EXPECT_EQ(outcome.result.status, 200);
    EXPECT_EQ(outcome.result.body, "版本=1.1115.730\r\n");
    EXPECT_EQ(server.request().rfind("GET /ver.txt?from=1 HTTP/1.1\r\n", 0), 0u)
        << server.request();
}

TEST(Win32Network, ABodyInCodePage936IsConvertedToUtf8) {
    // B0 E6 and B1 BE are the two characters in code page 936. B0 cannot begin a UTF-8 character,
    // so these bytes are not valid UTF-8, and no header names a charset.
    LocalServer server(answer("200 OK", "\xB0\xE6\xB1\xBE"));
    Win32Platform backend;
    const Outcome outcome = get(backend, server.url("/"), 10000);
    EXPECT_EQ(outcome.result.body, "版本");
}

TEST(Win32Network, FailuresSayWhy) {
    Win32Platform backend;
    {
        LocalServer server(answer("404 Not Found", "gone"));
        const Outcome outcome = get(backend, server.url("/missing"), 10000);
        ASSERT_TRUE(outcome.answered);
        EXPECT_FALSE(outcome.result.ok);
        EXPECT_EQ(outcome.result.status, 404);
        EXPECT_FALSE(outcome.result.error.empty());
    }
    {
        // A server that never answers: the time limit ends the request.
        LocalServer server("");
        const Outcome outcome = get(backend, server.url("/"), 500);
        ASSERT_TRUE(outcome.answered);
        EXPECT_FALSE(outcome.result.ok);
        // No status line was ever received, so the status is 0, unlike the 404 above.
        EXPECT_EQ(outcome.result.status, 0);
        EXPECT_NE(outcome.result.error.find("超时"), std::string::npos) << outcome.result.error;
    }
    // An unsupported scheme and a text that is no address: both must still be answered through the
    // callback, after the call has returned.
    for (const char* url : {"ftp://127.0.0.1/", "not a url"}) {
        const Outcome outcome = get(backend, url, 10000);
        ASSERT_TRUE(outcome.answered) << url;
        EXPECT_FALSE(outcome.answeredInsideTheCall) << url;
        EXPECT_FALSE(outcome.result.ok);
        EXPECT_FALSE(outcome.result.error.empty());
    }
}

}  // namespace
}  // namespace tapvane::platform::win32
