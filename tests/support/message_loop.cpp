// Windows only; the other test programs glob the support folder too.
#ifdef _WIN32

#include "support/message_loop.h"

namespace tapvane::test {

void pumpPending(const MessageFilter& first) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // An empty filter is tested first, because calling an empty std::function throws.
        if (!first || !first(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

bool pumpUntil(const std::function<bool()>& done, const MessageFilter& first) {
    const ULONGLONG giveUp = GetTickCount64() + 15000;
    while (!done()) {
        if (GetTickCount64() > giveUp) {
            return done();
        }
        // With no handles it wakes on new input or after 20 ms, so a condition that becomes true
        // without any message is still noticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        pumpPending(first);
    }
    return true;
}

}  // namespace tapvane::test

#endif
