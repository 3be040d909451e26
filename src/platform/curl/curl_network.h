#pragma once

// The network for Linux, on libcurl. Each request runs on a worker thread of its own; finished
// requests wait in a queue until the user-interface thread collects them with
// deliverCompleted(), so every callback runs on that thread and never inside httpGet.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tapvane::platform {

class CurlNetwork : public Network {
  public:
    struct Limits {
        long maxRedirects = 5;
        // A longer body ends the request as a failure rather than filling memory.
        std::size_t maxBodyBytes = 1024 * 1024;
    };
    // A request asked for with no positive time-out gets this one.
    static constexpr int kDefaultTimeoutMs = 10000;

    // Throws std::system_error when the notification descriptor cannot be made.
    CurlNetwork();
    explicit CurlNetwork(Limits limits);
    // Cancels the requests still running and waits for their threads; callbacks not yet
    // delivered are dropped, never called.
    ~CurlNetwork() override;
    CurlNetwork(const CurlNetwork&) = delete;
    CurlNetwork& operator=(const CurlNetwork&) = delete;

    // One GET of an http:// or https:// address, redirects followed (to http and https only),
    // `timeoutMs` for connecting and for the whole request. Any other address fails without a
    // connection. `done` gets status 200 as ok, another status as not ok with its body, and no
    // response as status 0 with the reason in `error`.
    void httpGet(const std::string& url, int timeoutMs,
                 std::function<void(const HttpResult&)> done) override;

    // Runs the callbacks of the requests that have finished, in the order they finished, on
    // the calling thread. A callback may start new requests.
    void deliverCompleted();

    // A descriptor that is readable while finished requests wait for deliverCompleted(), for
    // the event loop to watch. Owned by this object.
    int notifyFd() const;

    // Requests started whose callbacks have not run yet.
    std::size_t outstanding() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The response body as UTF-8: decoded from code page 936 / GB18030 when the Content-Type names
// a Chinese charset (GBK, GB2312, GB18030 and their aliases), otherwise taken as UTF-8 with a
// leading byte-order mark dropped and every invalid sequence replaced by U+FFFD.
std::string decodeHttpBody(std::string_view body, std::string_view contentType);

}  // namespace tapvane::platform
