/*
 * Gives the backend's tests something to act on: a window of their own that records input, and a
 * second process whose window can hold the foreground. The system calls windowProc while the test
 * pumps messages; it appends input to events_, which eventsOf and typed then filter, so a test has
 * to pump before it looks. Companion starts this same program again with --window=TITLE and finds
 * its window by class and title.
 */
#include "win32/test_window.h"

namespace tapvane::platform::win32::test {

namespace {
constexpr const wchar_t* kClass = L"TapvaneTestWindow";
}

TestWindow::TestWindow(const std::wstring& title, int x, int y, int width, int height) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TestWindow::windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kClass;
    // Fails from the second window on, since the class then exists already; the first registration
    // still serves, so the result is not looked at.
    RegisterClassExW(&windowClass);
    // The this pointer travels in lpCreateParams to windowProc, which needs it before
    // CreateWindowExW returns. WS_POPUP leaves no frame, so the client area starts at x, y itself.
    window_ = CreateWindowExW(0, kClass, title.c_str(), WS_POPUP | WS_VISIBLE, x, y, width, height,
                              nullptr, nullptr, instance, this);
    if (window_ != nullptr) {
        UpdateWindow(window_);
        activate();
        pumpPending();
    }
}

TestWindow::~TestWindow() {
    if (window_ != nullptr && IsWindow(window_)) {
        // WM_NCDESTROY arrives inside this call and clears the stored pointer, so no later message
        // reaches the dying object.
        DestroyWindow(window_);
    }
    pumpPending();
}

bool TestWindow::activate() {
    SetForegroundWindow(window_);
    SetActiveWindow(window_);
    SetFocus(window_);
    pumpPending();
    // Windows may refuse the foreground, so the state reached decides and not the calls' results.
    return GetForegroundWindow() == window_ && GetFocus() == window_;
}

std::vector<TestWindow::Event> TestWindow::eventsOf(UINT message) const {
    std::vector<Event> found;
    for (const Event& e : events_) {
        if (e.message == message) {
            found.push_back(e);
        }
    }
    return found;
}

std::wstring TestWindow::typed() const {
    std::wstring text;
    for (const Event& e : events_) {
        if (e.message == WM_CHAR) {
            text.push_back(static_cast<wchar_t>(e.wParam));
        }
    }
    return text;
}

LRESULT CALLBACK TestWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
        switch (message) {
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP:
            case WM_RBUTTONDOWN:
            case WM_RBUTTONUP:
            case WM_KEYDOWN:
            case WM_CHAR:
                // GetKeyState follows the messages taken from the queue, so Ctrl is recorded as it
                // was for this input, even if it has been let go since.
                self->events_.push_back(
                    {message, wParam, lParam, (GetKeyState(VK_CONTROL) & 0x8000) != 0});
                return 0;
            case WM_CLOSE:
                // DefWindowProcW would destroy the window here; the request is only noted.
                self->closeRequested_ = true;
                return 0;
            case WM_NCDESTROY:
                SetWindowLongPtrW(window, GWLP_USERDATA, 0);
                self->window_ = nullptr;
                break;
            default:
                break;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

Companion::Companion(const std::wstring& title) : title_(title) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The quotes keep a title with spaces in one argument, as in "--window=key state target".
    std::wstring command = L"\"" + std::wstring(self) + L"\" \"--window=" + title + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &info_)) {
        CloseHandle(info_.hThread);
    } else {
        // A null hProcess marks the failed start for running() and the destructor.
        info_ = PROCESS_INFORMATION{};
    }
}

Companion::~Companion() {
    if (info_.hProcess != nullptr) {
        if (running()) {
            TerminateProcess(info_.hProcess, 1);
            WaitForSingleObject(info_.hProcess, 5000);
        }
        CloseHandle(info_.hProcess);
    }
}

bool Companion::running() const {
    return info_.hProcess != nullptr && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

DWORD Companion::exitCode() const {
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

HWND Companion::window() const {
    const HWND found = FindWindowW(L"TapvaneTestCompanion", title_.c_str());
    // A window of the same title from another process does not count. The result is null until the
    // companion has made its window, so callers poll.
    DWORD owner = 0;
    GetWindowThreadProcessId(found, &owner);
    return found != nullptr && owner == info_.dwProcessId ? found : nullptr;
}

bool injectKey(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    // SendInput returns how many events it queued, 0 if the input was blocked.
    return SendInput(1, &input, sizeof input) == 1;
}

}  // namespace tapvane::platform::win32::test
