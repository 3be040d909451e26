#include "platform/win32/single_instance.h"

#include <string>

#include "app/instance_key.h"
#include "platform/win32/win32_internal.h"

namespace tapvane::platform::win32 {

namespace {

constexpr const wchar_t* kMarkProperty = L"Tapvane.InstanceKey";
constexpr const wchar_t* kShowMessage = L"Tapvane.ShowYourself";
// How long a later start looks for the first's window while that one is still starting.
constexpr ULONGLONG kLookForMs = 10000;
constexpr UINT kAnswerWithinMs = 5000;

// The folder as Windows resolves it (full, long names, links followed), in upper case: one
// spelling for every way of naming the same folder.
std::wstring canonicalFolder(const std::wstring& folder) {
    std::wstring path = folder;
    std::wstring buffer(32768, L'\0');
    DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n > 0 && n < buffer.size()) {
        path.assign(buffer.data(), n);
    }
    const HANDLE dir =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir != INVALID_HANDLE_VALUE) {
        n = GetFinalPathNameByHandleW(dir, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      FILE_NAME_NORMALIZED);
        if (n > 0 && n < buffer.size()) {
            path.assign(buffer.data(), n);
        }
        CloseHandle(dir);
    } else {
        n = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n > 0 && n < buffer.size()) {
            path.assign(buffer.data(), n);
        }
    }
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    if (!path.empty()) {
        CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    }
    return path;
}

std::wstring userName() {
    wchar_t name[257] = {};
    DWORD size = 257;
    return GetUserNameW(name, &size) ? std::wstring(name) : std::wstring();
}

struct Search {
    const SingleInstance* self;
    const std::wstring* windowClass;
    std::uintptr_t mark;
    HWND found = nullptr;
};

BOOL CALLBACK matchMarked(HWND window, LPARAM data) {
    auto* s = reinterpret_cast<Search*>(data);
    wchar_t cls[128] = {};
    GetClassNameW(window, cls, 128);
    if (*s->windowClass == cls &&
        reinterpret_cast<std::uintptr_t>(GetPropW(window, kMarkProperty)) == s->mark) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

std::string folderKey(const std::string& folder) {
    return instanceKey(narrow(canonicalFolder(widen(folder))), narrow(userName()));
}

std::wstring mutexNameOf(const std::string& key) {
    return L"Local\\Tapvane-" + widen(key);
}

}  // namespace

std::wstring SingleInstance::mutexName(const std::string& folder) {
    return mutexNameOf(folderKey(folder));
}

SingleInstance::SingleInstance(const std::string& folder, const wchar_t* windowClass)
    : windowClass_(windowClass) {
    const std::string key = folderKey(folder);
    // Never zero: a window without the property reads as zero.
    mark_ = static_cast<std::uintptr_t>(std::stoull(key, nullptr, 16)) | 1u;
    mutex_ = CreateMutexW(nullptr, FALSE, mutexNameOf(key).c_str());
    if (mutex_ == nullptr) {
        return;
    }
    const ULONGLONG giveUpAt = GetTickCount64() + kLookForMs;
    for (;;) {
        // Abandoned: its holder ended without letting go, which Windows did for it.
        const DWORD got = WaitForSingleObject(mutex_, 0);
        if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
            outcome_ = SingleInstanceOutcome::First;
            return;
        }
        if (const HWND other = findMarkedWindow()) {
            DWORD process = 0;
            GetWindowThreadProcessId(other, &process);
            // The first may take the foreground, which Windows grants only on the say-so of
            // the program that has it (this one, just started by the user).
            AllowSetForegroundWindow(process);
            DWORD_PTR result = 0;
            SendMessageTimeoutW(other, showMessage(), 0, 0, SMTO_ABORTIFHUNG, kAnswerWithinMs,
                                &result);
            outcome_ = SingleInstanceOutcome::AskedTheOther;
            return;
        }
        // The first is still starting and has no window yet; a program that holds the mutex
        // this long without one is not to be doubled either.
        if (GetTickCount64() >= giveUpAt) {
            outcome_ = SingleInstanceOutcome::AskedTheOther;
            holderShowsNoWindow_ = true;
            return;
        }
        Sleep(50);
    }
}

SingleInstance::~SingleInstance() {
    if (mutex_ != nullptr) {
        if (outcome_ == SingleInstanceOutcome::First) {
            ReleaseMutex(mutex_);
        }
        CloseHandle(mutex_);
    }
}

void SingleInstance::markWindow(HWND window) const {
    SetPropW(window, kMarkProperty, reinterpret_cast<HANDLE>(mark_));
    // A first start that runs as administrator still hears a later one that does not.
    ChangeWindowMessageFilterEx(window, showMessage(), MSGFLT_ALLOW, nullptr);
}

void SingleInstance::unmarkWindow(HWND window) {
    RemovePropW(window, kMarkProperty);
}

UINT SingleInstance::showMessage() {
    static const UINT message = RegisterWindowMessageW(kShowMessage);
    return message;
}

HWND SingleInstance::findMarkedWindow() const {
    Search s{this, &windowClass_, mark_};
    EnumWindows(&matchMarked, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

}  // namespace tapvane::platform::win32
