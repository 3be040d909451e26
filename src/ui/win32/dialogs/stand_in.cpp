// STAND-IN: hidden windows that do nothing, so the main program builds and runs until the real
// per-position, help, open, save and hint windows take their place.

#include "ui/win32/dialogs/dialogs.h"

namespace tapvane::win32ui {

namespace {

// Without WS_VISIBLE the window starts hidden, and WS_POPUP makes owner its owner and not its
// parent. STATIC is a system class, so nothing has to be registered first. The result is null if
// creation fails.
HWND makeHiddenWindow(HINSTANCE instance, HWND owner) {
    return CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, owner, nullptr, instance,
                           nullptr);
}

// Windows destroys owned windows along with their owner, so the handle may be stale by now;
// IsWindow checks for that. Clearing the caller's handle makes a second call do nothing.
void destroy(HWND& window) {
    if (window != nullptr && IsWindow(window)) {
        DestroyWindow(window);
    }
    window = nullptr;
}

}  // namespace

// One set of members per window class; the uses differ only in the class and its presenter. show()
// and hide() are empty, so the window stays hidden whatever the presenter asks for.
#define TAPVANE_STAND_IN_WINDOW(Name, Presenter)                                             \
    Name::Name(Presenter&) {}                                                                \
    Name::~Name() { destroy(window_); }                                                      \
    void Name::create(HINSTANCE instance, HWND owner) {                                      \
        window_ = makeHiddenWindow(instance, owner);                                         \
    }                                                                                        \
    HWND Name::hwnd() const { return window_; }                                              \
    void Name::show() {}                                                                     \
    void Name::hide() {}                                                                     \
    void Name::setTopmost(bool) {}                                                           \
    void Name::refresh() {}

TAPVANE_STAND_IN_WINDOW(PositionDialog, Form8)
TAPVANE_STAND_IN_WINDOW(HelpWindow, Form4)
TAPVANE_STAND_IN_WINDOW(OpenDialog, Form5)
TAPVANE_STAND_IN_WINDOW(SaveDialog, Form6)
TAPVANE_STAND_IN_WINDOW(HintWindow, Form9)

#undef TAPVANE_STAND_IN_WINDOW

bool translateDialogMessage(MSG&) {
    // Tells the message loop that the message was not handled, so it goes on to
    // Translate/Dispatch.
    return false;
}

}  // namespace tapvane::win32ui
