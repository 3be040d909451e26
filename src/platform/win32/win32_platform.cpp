#include "platform/win32/win32_platform.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/win32/win32_internal.h"

namespace tapvane::platform::win32 {

namespace {

// Posted to the backend's window by a network worker when it has put a result in the queue.
constexpr UINT kNetworkDone = WM_APP + 1;
// Posted to the backend's window when it has moved the pointer itself.
constexpr UINT kPointerMoved = WM_APP + 2;
constexpr UINT_PTR kKeyPollTimer = 1;
constexpr const wchar_t* kWindowClass = L"TapvaneBackendWindow";

// Raw input devices: the generic desktop page and, in it, the mouse and the keyboard.
constexpr USHORT kGenericDesktop = 0x01;
constexpr USHORT kMouse = 0x02;
constexpr USHORT kKeyboard = 0x06;

// Raw input of one device from the whole desktop to `window`, also while another program has
// the focus; a null window ends it.
bool registerRawInput(USHORT usage, HWND window) {
    RAWINPUTDEVICE device{};
    device.usUsagePage = kGenericDesktop;
    device.usUsage = usage;
    device.dwFlags = window != nullptr ? RIDEV_INPUTSINK : RIDEV_REMOVE;
    device.hwndTarget = window;
    return RegisterRawInputDevices(&device, 1, sizeof device) != 0;
}

HWND toWindow(WindowId id) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
}

WindowId toId(HWND window) {
    return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window));
}

// Mouse buttons share the key codes but are not keys: a held button neither counts as a key
// nor keeps the poll awake.
// The side-specific Shift, Ctrl and Alt codes as the key itself, as raw input names them.
int eitherSide(int vk) {
    switch (vk) {
        case VK_LSHIFT:
        case VK_RSHIFT:
            return VK_SHIFT;
        case VK_LCONTROL:
        case VK_RCONTROL:
            return VK_CONTROL;
        case VK_LMENU:
        case VK_RMENU:
            return VK_MENU;
        default:
            return vk;
    }
}

bool isMouseButton(int vk) {
    return vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON || vk == VK_XBUTTON1 ||
           vk == VK_XBUTTON2;
}

void sendMouseButton(Button b, bool up) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    if (b == Button::Left) {
        input.mi.dwFlags = up ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
    } else {
        input.mi.dwFlags = up ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_RIGHTDOWN;
    }
    SendInput(1, &input, sizeof input);
}

}  // namespace

// What the network workers and the user-interface thread share. A worker that finishes after
// the backend is gone finds no window and drops its result.
struct NetworkQueue {
    std::mutex mutex;
    HWND window = nullptr;
    std::vector<std::pair<std::uint64_t, HttpResult>> finished;
};

struct Win32Platform::Impl {
    HWND window = nullptr;
    std::function<void()> wake;
    std::function<void()> moved;
    bool rawInput = false;
    bool rawMouse = false;
    // Mouse input seen whose report waits for the rest of its batch.
    bool motionPending = false;
    bool pollTimer = false;
    // Keys that went down since the latest reading, from the raw key presses.
    std::bitset<256> pressing;
    // Keys down by the raw input, so that the auto-repeat of a held key, which repeats the raw
    // press, is not taken for a new press.
    std::bitset<256> heldByInput;
    // Ctrl and Shift as the raw input had them when each key of `pressing` went down.
    std::array<PressModifiers, 256> pressingMods{};
    // Raw presses our own typing causes, by key: those are no user's presses.
    std::array<int, 256> ownPresses{};
    // Raw releases our own input causes, by key (either side as one): no user's releases.
    std::array<int, 256> ownReleases{};
    // Modifier keys, by their side-specific codes, that a click run let go of while the user
    // held them, and of those the ones the user has let go of since (either side as one).
    std::vector<WORD> lifted;
    std::bitset<256> letGo;
    // While a reading takes the raw input queued so far, presses wake nothing: the poll that
    // reads is awake.
    bool reading = false;
    LARGE_INTEGER frequency{};
    std::string shortcutFolders[2];

    std::shared_ptr<NetworkQueue> network = std::make_shared<NetworkQueue>();
    std::map<std::uint64_t, std::function<void(const HttpResult&)>> pending;
    std::uint64_t nextRequest = 1;

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Whether the user holds `vk` (VK_CONTROL, VK_SHIFT) for a chord: down by the raw input,
    // or held while a click run let it go.
    bool heldForChord(int vk) const {
        if (heldByInput.test(static_cast<std::size_t>(vk))) {
            return true;
        }
        for (const WORD side : lifted) {
            if (eitherSide(side) == vk && !letGo.test(static_cast<std::size_t>(vk))) {
                return true;
            }
        }
        return false;
    }
    // Takes the raw input queued so far, without waking the poll.
    void takeQueuedInput();
    // Counts the keys of input about to be sent as the program's own, not the user's.
    void countOwnInput(const std::vector<INPUT>& inputs);
    void handleRawInput(HRAWINPUT input);
    void deliverNetworkResults();
};

LRESULT CALLBACK Win32Platform::Impl::windowProc(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
    auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (impl != nullptr) {
        switch (message) {
            case WM_INPUT:
                impl->handleRawInput(reinterpret_cast<HRAWINPUT>(lParam));
                break;  // the default handling frees the input
            case WM_TIMER:
                if (wParam == kKeyPollTimer && impl->wake) {
                    impl->wake();
                }
                return 0;
            case kNetworkDone:
                impl->deliverNetworkResults();
                return 0;
            case kPointerMoved:
                if (impl->moved) {
                    impl->moved();
                }
                return 0;
            default:
                break;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void Win32Platform::Impl::handleRawInput(HRAWINPUT input) {
    RAWINPUT data{};
    UINT size = sizeof data;
    if (GetRawInputData(input, RID_INPUT, &data, &size, sizeof(RAWINPUTHEADER)) ==
        static_cast<UINT>(-1)) {
        return;
    }
    if (data.header.dwType == RIM_TYPEKEYBOARD) {
        const int vk = eitherSide(data.data.keyboard.VKey);
        if (vk > 0 && vk < 256) {
            const auto bit = static_cast<std::size_t>(vk);
            if ((data.data.keyboard.Flags & RI_KEY_BREAK) != 0) {
                heldByInput.reset(bit);
                if (ownReleases[bit] > 0) {
                    --ownReleases[bit];
                } else {
                    letGo.set(bit);
                }
            } else {
                if (ownPresses[bit] > 0) {
                    --ownPresses[bit];
                } else if (!heldByInput.test(bit)) {
                    // The chord as it is at this press; the first press of a reading counts.
                    if (!pressing.test(bit)) {
                        pressingMods[bit] = {heldForChord(VK_CONTROL), heldForChord(VK_SHIFT)};
                    }
                    pressing.set(bit);
                }
                heldByInput.set(bit);
            }
        }
        if ((data.data.keyboard.Flags & RI_KEY_BREAK) == 0 && wake && !reading) {
            wake();
        }
    }
    if (data.header.dwType == RIM_TYPEMOUSE && rawMouse) {
        // Buttons and the wheel come as mouse input too, without motion (a relative move by
        // nothing).
        const RAWMOUSE& mouse = data.data.mouse;
        if ((mouse.usFlags & MOUSE_MOVE_ABSOLUTE) != 0 || mouse.lLastX != 0 ||
            mouse.lLastY != 0) {
            motionPending = true;
        }
    }
    // A moving mouse sends its input a few hundred times a second; one report for what has
    // queued up is enough, given with the last of it.
    if (motionPending && (HIWORD(GetQueueStatus(QS_RAWINPUT)) & QS_RAWINPUT) == 0) {
        motionPending = false;
        if (moved) {
            moved();
        }
    }
}

void Win32Platform::Impl::deliverNetworkResults() {
    std::vector<std::pair<std::uint64_t, HttpResult>> finished;
    {
        const std::lock_guard<std::mutex> lock(network->mutex);
        finished.swap(network->finished);
    }
    for (auto& [id, result] : finished) {
        const auto it = pending.find(id);
        if (it == pending.end()) {
            continue;
        }
        // Taken out first: the callback may well start the next request.
        auto done = std::move(it->second);
        pending.erase(it);
        if (done) {
            done(result);
        }
    }
}

void Win32Platform::Impl::takeQueuedInput() {
    if (rawInput && window != nullptr) {
        reading = true;
        MSG msg;
        while (PeekMessageW(&msg, window, WM_INPUT, WM_INPUT, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
        reading = false;
    }
}

Win32Platform::Win32Platform()
    : platform_{*this, *this, *this, *this, *this, *this, *this, *this},
      impl_(std::make_unique<Impl>()) {
    QueryPerformanceFrequency(&impl_->frequency);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Impl::windowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    // A second backend in the same program finds the class registered already.
    RegisterClassExW(&windowClass);
    impl_->window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    instance, nullptr);
    if (impl_->window != nullptr) {
        SetWindowLongPtrW(impl_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
    }
    impl_->network->window = impl_->window;
}

Win32Platform::~Win32Platform() {
    {
        const std::lock_guard<std::mutex> lock(impl_->network->mutex);
        impl_->network->window = nullptr;
    }
    if (impl_->rawInput) {
        registerRawInput(kKeyboard, nullptr);
    }
    if (impl_->rawMouse) {
        registerRawInput(kMouse, nullptr);
    }
    if (impl_->window != nullptr) {
        SetWindowLongPtrW(impl_->window, GWLP_USERDATA, 0);
        DestroyWindow(impl_->window);
    }
}

// --- KeyState --------------------------------------------------------------------------------

void Win32Platform::refresh() {
    down_.reset();
    for (int vk = 1; vk < 255; ++vk) {
        if (!isMouseButton(vk) && (GetAsyncKeyState(vk) & 0x8000) != 0) {
            down_.set(static_cast<std::size_t>(vk));
        }
    }
    // Either Shift, Ctrl or Alt is the key itself, whichever side reported it.
    const std::pair<int, int> sides[] = {{VK_LSHIFT, VK_SHIFT},     {VK_RSHIFT, VK_SHIFT},
                                         {VK_LCONTROL, VK_CONTROL}, {VK_RCONTROL, VK_CONTROL},
                                         {VK_LMENU, VK_MENU},       {VK_RMENU, VK_MENU}};
    for (const auto& [side, either] : sides) {
        if (down_.test(static_cast<std::size_t>(side))) {
            down_.set(static_cast<std::size_t>(either));
        }
    }
    // Raw input for every key change the reading includes is queued by now: take it, so that a
    // press that is over already still counts in this reading.
    impl_->takeQueuedInput();
    pressed_ = impl_->pressing;
    pressedMods_ = impl_->pressingMods;
    impl_->pressing.reset();
    down_ |= pressed_;
}

bool Win32Platform::isDown(int vk) const {
    return vk > 0 && vk < 256 && down_.test(static_cast<std::size_t>(vk));
}

bool Win32Platform::wentDown(int vk) const {
    return vk > 0 && vk < 256 && pressed_.test(static_cast<std::size_t>(vk));
}

PressModifiers Win32Platform::modifiersAtPress(int vk) const {
    return vk > 0 && vk < 256 && pressed_.test(static_cast<std::size_t>(vk))
               ? pressedMods_[static_cast<std::size_t>(vk)]
               : PressModifiers{};
}

bool Win32Platform::anyDown() const {
    return down_.any();
}

void Win32Platform::onKeyActivity(std::function<void()> wake) {
    impl_->wake = std::move(wake);
    if (impl_->rawInput || impl_->pollTimer || impl_->window == nullptr) {
        return;
    }
    impl_->rawInput = registerRawInput(kKeyboard, impl_->window);
    // Modifiers held since before the raw input began send no press, only their release.
    for (const int modifier : {VK_CONTROL, VK_SHIFT}) {
        if ((GetAsyncKeyState(modifier) & 0x8000) != 0) {
            impl_->heldByInput.set(static_cast<std::size_t>(modifier));
        }
    }
    if (!impl_->rawInput) {
        // Without raw input, wake the poll often enough that no hotkey goes unnoticed.
        impl_->pollTimer = SetTimer(impl_->window, kKeyPollTimer, 30, nullptr) != 0;
    }
}

// --- Pointer ---------------------------------------------------------------------------------

Point Win32Platform::position() {
    POINT p{};
    GetCursorPos(&p);
    return {static_cast<int>(p.x), static_cast<int>(p.y)};
}

bool Win32Platform::onPointerMotion(std::function<void()> moved) {
    impl_->moved = std::move(moved);
    impl_->motionPending = false;
    if (!impl_->moved) {
        // Nobody listens: the mouse no longer wakes the program.
        if (impl_->rawMouse) {
            registerRawInput(kMouse, nullptr);
            impl_->rawMouse = false;
        }
        return false;
    }
    if (!impl_->rawMouse && impl_->window != nullptr) {
        impl_->rawMouse = registerRawInput(kMouse, impl_->window);
    }
    return impl_->rawMouse;
}

void Win32Platform::moveTo(Point p) {
    SetCursorPos(p.x, p.y);
    // A jump of the cursor makes no raw input; the report comes once the caller is done.
    if (impl_->rawMouse) {
        PostMessageW(impl_->window, kPointerMoved, 0, 0);
    }
}

void Win32Platform::press(Button b) {
    sendMouseButton(b, false);
}

void Win32Platform::release(Button b) {
    sendMouseButton(b, true);
}

// --- KeySender -------------------------------------------------------------------------------

void Win32Platform::send(const std::vector<KeyStroke>& strokes) {
    std::vector<INPUT> inputs = keyInputs(strokes);
    impl_->countOwnInput(inputs);
    // One call puts all of it in the input stream at once, so keys the user presses meanwhile
    // cannot land in the middle of the text.
    if (!inputs.empty()) {
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    }
}

void Win32Platform::Impl::countOwnInput(const std::vector<INPUT>& inputs) {
    for (const INPUT& input : inputs) {
        if (input.type != INPUT_KEYBOARD || (input.ki.dwFlags & KEYEVENTF_UNICODE) != 0) {
            continue;
        }
        const int vk = eitherSide(input.ki.wVk);
        if (vk > 0 && vk < 256) {
            auto& count = (input.ki.dwFlags & KEYEVENTF_KEYUP) != 0 ? ownReleases : ownPresses;
            ++count[static_cast<std::size_t>(vk)];
        }
    }
}

namespace {

// The modifiers a click run lets go of, by side, as GetAsyncKeyState tells them apart.
constexpr WORD kHeldModifiers[] = {VK_LSHIFT,   VK_RSHIFT, VK_LCONTROL, VK_RCONTROL,
                                   VK_LMENU,    VK_RMENU,  VK_LWIN,     VK_RWIN};

INPUT modifierInput(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    const bool extended = vk == VK_RCONTROL || vk == VK_RMENU || vk == VK_LWIN || vk == VK_RWIN;
    input.ki.dwFlags = (extended ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0);
    return input;
}

}  // namespace

void Win32Platform::releaseHeldModifiers() {
    // Raw input queued before this moment tells of releases that are no news to the run.
    impl_->takeQueuedInput();
    std::vector<INPUT> inputs;
    for (const WORD vk : kHeldModifiers) {
        if ((GetAsyncKeyState(vk) & 0x8000) != 0 &&
            std::find(impl_->lifted.begin(), impl_->lifted.end(), vk) == impl_->lifted.end()) {
            impl_->lifted.push_back(vk);
            impl_->letGo.reset(static_cast<std::size_t>(eitherSide(vk)));
            inputs.push_back(modifierInput(vk, true));
        }
    }
    if (!inputs.empty()) {
        impl_->countOwnInput(inputs);
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    }
}

void Win32Platform::restoreHeldModifiers() {
    if (impl_->lifted.empty()) {
        return;
    }
    // The user's releases during the run are in the raw input by now.
    impl_->takeQueuedInput();
    std::vector<INPUT> inputs;
    for (const WORD vk : impl_->lifted) {
        if (!impl_->letGo.test(static_cast<std::size_t>(eitherSide(vk)))) {
            inputs.push_back(modifierInput(vk, false));
        }
    }
    impl_->lifted.clear();
    if (!inputs.empty()) {
        impl_->countOwnInput(inputs);
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    }
}

// --- Sound and Clock -------------------------------------------------------------------------

void Win32Platform::beep(int frequencyHz, int durationMs) {
    if (durationMs > 0) {
        Beep(static_cast<DWORD>(std::clamp(frequencyHz, 37, 32767)),
             static_cast<DWORD>(durationMs));
    }
}

void Win32Platform::sleep(int ms) {
    Sleep(static_cast<DWORD>(std::max(ms, 0)));
}

std::int64_t Win32Platform::nowMs() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const std::int64_t ticks = counter.QuadPart;
    const std::int64_t perSecond = impl_->frequency.QuadPart > 0 ? impl_->frequency.QuadPart : 1;
    return ticks / perSecond * 1000 + ticks % perSecond * 1000 / perSecond;
}

// --- Windows ---------------------------------------------------------------------------------

std::optional<WindowId> Win32Platform::findByTitle(const std::string& title) {
    if (title.empty()) {
        return std::nullopt;
    }
    // The system's own lookup, letter case ignored as it does: a companion whose title reads
    // "COBLINKIT" is the same program to every other Windows tool.
    const HWND found = FindWindowW(nullptr, widen(title).c_str());
    if (found != nullptr) {
        return toId(found);
    }
    return std::nullopt;
}

bool Win32Platform::requestClose(WindowId window) {
    const HWND handle = toWindow(window);
    return IsWindow(handle) && PostMessageW(handle, WM_CLOSE, 0, 0) != 0;
}

// --- Shell -----------------------------------------------------------------------------------

void Win32Platform::setShortcutFolder(ShortcutPlace place, const std::string& folder) {
    impl_->shortcutFolders[place == ShortcutPlace::Desktop ? 0 : 1] = folder;
}

std::string Win32Platform::shortcutFolder(ShortcutPlace place) const {
    const std::string& chosen = impl_->shortcutFolders[place == ShortcutPlace::Desktop ? 0 : 1];
    return chosen.empty() ? knownFolder(place) : chosen;
}

bool Win32Platform::openUrl(const std::string& url) {
    return openWebAddress(url);
}

ShortcutResult Win32Platform::createShortcut(ShortcutPlace place, const std::string& name,
                                             const std::string& target) {
    return writeShortcut(shortcutFolder(place), name, target) ? ShortcutResult::Made
                                                              : ShortcutResult::Failed;
}

bool Win32Platform::setClipboardText(const std::string& text) {
    return putClipboardText(impl_->window, text);
}

// --- Network ---------------------------------------------------------------------------------

void Win32Platform::httpGet(const std::string& url, int timeoutMs,
                            std::function<void(const HttpResult&)> done) {
    const std::uint64_t id = impl_->nextRequest++;
    impl_->pending.emplace(id, std::move(done));
    const std::shared_ptr<NetworkQueue> queue = impl_->network;
    auto deliver = [queue, id](HttpResult result) {
        const std::lock_guard<std::mutex> lock(queue->mutex);
        if (queue->window != nullptr) {
            queue->finished.emplace_back(id, std::move(result));
            PostMessageW(queue->window, kNetworkDone, 0, 0);
        }
    };
    try {
        std::thread([deliver, url, timeoutMs] { deliver(fetchUrl(url, timeoutMs)); }).detach();
    } catch (const std::exception&) {
        HttpResult result;
        result.error = "无法启动网络请求";
        deliver(std::move(result));
    }
}

}  // namespace tapvane::platform::win32
