// The Windows program: the native main window and the secondary windows over the Win32
// backend, in one message loop on one thread.

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>

#include "app/application.h"
#include "platform/win32/single_instance.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_platform.h"
#include "storage/program_folder.h"
#include "ui/win32/cursor_sampler.h"
#include "ui/win32/dialogs/dialogs.h"
#include "ui/win32/hotkey_poll.h"
#include "ui/win32/main_window.h"
#include "ui/win32/win32_prompts.h"

using namespace tapvane;

namespace {

// The buffer doubles until the path fits. GetModuleFileNameW returns the full buffer size when it
// had to cut the path, so only a smaller count means a whole one: 300 characters fail at 260 and
// fit at 520. Empty when the call fails.
std::wstring executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return {};
        }
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// A start that found the folder taken by a program that never showed a window.
constexpr const wchar_t* kHolderWithoutWindow =
    L"从此文件夹运行的另一个 Tapvanix 程序（或占用其运行标记的其他程序）已在运行，"
    L"但它没有显示窗口，也没有回应。本次启动已取消。\r\n\r\n"
    L"如果它已停止响应，请在任务管理器中结束它，然后重新启动 Tapvanix。";

int fail(const wchar_t* text) {
    MessageBoxW(nullptr, text, L"Tapvanix", MB_OK | MB_ICONERROR);
    return 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // Comes before any window is created, since the main window's tooltip class belongs to this
    // library.
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);

    // One program per folder and user: a second start shows the first and ends, before it has
    // touched a file or the keyboard.
    const storage::ProgramFolder folder = storage::ProgramFolder::ofExecutable();
    const platform::win32::SingleInstance running(folder.dir(), win32ui::MainWindow::kClassName);
    if (running.outcome() == platform::SingleInstanceOutcome::AskedTheOther) {
        if (running.holderShowsNoWindow()) {
            MessageBoxW(nullptr, kHolderWithoutWindow, L"Tapvanix", MB_OK | MB_ICONWARNING);
        }
        return 0;
    }

    // Locals are destroyed in reverse order, so the windows go before the application whose forms
    // they were given, and the application goes before the prompts and the backend.
    platform::win32::Win32Platform backend;
    win32ui::Win32Prompts prompts;
    Application app(folder, backend.platform(), prompts,
                    platform::win32::narrow(executablePath()));

    win32ui::MainWindow main(app.form1, app.form3, app.prompts);
    win32ui::PositionDialog form8(app.form1.form8());
    win32ui::HelpWindow form4(app.form4);
    win32ui::OpenDialog form5(app.form5);
    win32ui::SaveDialog form6(app.form6);
    win32ui::HintWindow form9(app.form9);
    // Created first, because its handle is the owner passed to every secondary window below.
    if (!main.create(instance)) {
        return fail(
            L"Tapvanix \u65e0\u6cd5\u521b\u5efa\u4e3b\u7a97\u53e3\u3002");  // 无法创建主窗口。
    }
    prompts.setOwner(main.hwnd());
    if (running.outcome() == platform::SingleInstanceOutcome::First) {
        // The window learns the message before it is marked, so it can already answer once the
        // mark is there.
        main.setSecondStartMessage(platform::win32::SingleInstance::showMessage());
        running.markWindow(main.hwnd());
    }
    form8.create(instance, main.hwnd());
    form4.create(instance, main.hwnd());
    form5.create(instance, main.hwnd());
    form6.create(instance, main.hwnd());
    form9.create(instance, main.hwnd());
    app.attach({&main, &form8, &form4, &form5, &form6, &form9});

    win32ui::CursorSampler sampler(app.form1, backend);
    win32ui::HotkeyPoll poll(app.form1, backend);
    // keyActivity() only posts a message, so no message box opens from inside a poll tick.
    poll.polling().onWake = [&main] { main.keyActivity(); };
    main.setPoll(&poll);
    prompts.setPoll(&poll);
    main.setSampler(&sampler);

    app.start(sampler.sampling(), poll.polling());

    int exitCode = 0;
    // This flag hides the instance object of the same name until the loop ends.
    for (bool running = true; running;) {
        poll.waitForWork();
        MSG msg;
        // waitForWork() also returns after a mere timer tick, when the queue may be empty. Peeking
        // then falls through to the next wait, where GetMessageW would block and hold up the poll.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                exitCode = static_cast<int>(msg.wParam);
                running = false;
                break;
            }
            // True means the message has been dealt with, so it must not be dispatched a second
            // time.
            if (win32ui::translateDialogMessage(msg) || main.translateMessage(msg)) {
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // The poll and the sampler are destroyed before the main window, so they stop here and the
    // window's pointers to them are cleared.
    poll.polling().stop();
    sampler.stop();
    main.setPoll(nullptr);
    main.setSampler(nullptr);
    app.attach({});
    platform::win32::SingleInstance::unmarkWindow(main.hwnd());
    return exitCode;
}
