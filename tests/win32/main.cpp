// The backend's tests, and a second role of the same program: started with
// --window=TITLE it opens a top-level window with that title, takes the foreground and waits
// for the window to be asked to close, as the companion program would. The exit code says
// how it ended: 7 after a WM_CLOSE, 1 otherwise.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int kClosedByRequest = 7;

LRESULT CALLBACK companionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        PostQuitMessage(kClosedByRequest);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int runCompanion(const std::wstring& title) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &companionProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TapvaneTestCompanion";
    RegisterClassExW(&windowClass);
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, title.c_str(),
                                        WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 400, 300, 200,
                                        nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) {
        return 1;
    }
    SetForegroundWindow(window);
    MSG msg;
    // Gives up after a minute, so a test that fails never leaves this process behind.
    SetTimer(nullptr, 0, 60000, nullptr);
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr) {
            return 1;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace

int main(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::wstring flag = L"--window=";
    for (int i = 1; wide != nullptr && i < count; ++i) {
        const std::wstring arg = wide[i];
        if (arg.rfind(flag, 0) == 0) {
            return runCompanion(arg.substr(flag.size()));
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
