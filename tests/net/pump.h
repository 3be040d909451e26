#pragma once

#include <poll.h>

#include <chrono>
#include <functional>

#include "platform/curl/curl_network.h"

namespace tapvane::test {

// Plays the event loop: waits until the network's descriptor is readable and delivers, until
// `finished()` holds. The bound only keeps a broken test from hanging; nothing is timed.
inline bool pumpUntil(platform::CurlNetwork& net, const std::function<bool()>& finished,
                      std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!finished()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        pollfd fd{net.notifyFd(), POLLIN, 0};
        if (::poll(&fd, 1, 100) > 0) {
            net.deliverCompleted();
        }
    }
    return true;
}

}  // namespace tapvane::test
