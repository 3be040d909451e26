#include "platform/x11/x11_errors.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "platform/x11/x11_platform.h"

namespace tapvane::platform::x11 {

// Xlib's default error handler ends the process, and windows of other clients can vanish at any
// moment between listing them and reading their properties. Errors on our own connections are
// counted and otherwise ignored; the code that cares compares the count around a request.
// Errors on connections that are not ours go to whichever handler was there before.

namespace {

std::mutex gErrorMutex;
std::map<Display*, unsigned long> gErrorCounts;
XErrorHandler gPreviousHandler = nullptr;
bool gHandlerInstalled = false;

int onXError(Display* dpy, XErrorEvent* event) {
    {
        std::lock_guard lock(gErrorMutex);
        auto it = gErrorCounts.find(dpy);
        if (it != gErrorCounts.end()) {
            ++it->second;
            return 0;
        }
    }
    return gPreviousHandler ? gPreviousHandler(dpy, event) : 0;
}

// A broken connection cannot be survived (Xlib ends the process once its handler returns); the
// program gets a last word before the handler that was there already (the toolkit's) runs.
std::function<void()> gConnectionLost;
XIOErrorHandler gPreviousIOHandler = nullptr;
std::atomic<bool> gConnectionLostRan{false};

int onXIOError(Display* dpy) {
    if (!gConnectionLostRan.exchange(true) && gConnectionLost) {
        gConnectionLost();
    }
    return gPreviousIOHandler ? gPreviousIOHandler(dpy) : 0;
}

}  // namespace

void watchErrors(Display* dpy) {
    std::lock_guard lock(gErrorMutex);
    if (!gHandlerInstalled) {
        gPreviousHandler = XSetErrorHandler(onXError);
        gHandlerInstalled = true;
    }
    gErrorCounts[dpy] = 0;
}

void unwatchErrors(Display* dpy) {
    std::lock_guard lock(gErrorMutex);
    gErrorCounts.erase(dpy);
}

unsigned long errorCount(Display* dpy) {
    std::lock_guard lock(gErrorMutex);
    auto it = gErrorCounts.find(dpy);
    return it == gErrorCounts.end() ? 0 : it->second;
}

void X11Platform::onConnectionLost(std::function<void()> lost) {
    gConnectionLost = std::move(lost);
    static const bool installed = [] {
        gPreviousIOHandler = XSetIOErrorHandler(onXIOError);
        return true;
    }();
    (void)installed;
}

}  // namespace tapvane::platform::x11
