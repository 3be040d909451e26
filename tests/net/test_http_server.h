#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the network tests: one thread, an ephemeral port,
// one request per connection ("Connection: close"), answers made by the test's handler.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace tapvane::test {

class TestHttpServer {
  public:
    struct Reply {
        int status = 200;
        std::string body;
        // Extra header lines, each ending in "\r\n": "Content-Type: text/html\r\n".
        std::string headers;
        // Reads the request and never answers; the connection stays open until the client
        // gives up or the server stops.
        bool hang = false;
    };
    using Handler = std::function<Reply(const std::string& path)>;

    explicit TestHttpServer(Handler handler);
    // Serves `body` with status 200 for every path.
    static Reply ok(std::string body, std::string contentType = "text/html");
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string& path = "/") const;
    // Requests read so far.
    int requests() const { return requests_.load(); }

    // A port on 127.0.0.1 where nothing listens (it was free a moment ago).
    static int unusedPort();

  private:
    void run();
    void serve(int connection);

    Handler handler_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace tapvane::test
