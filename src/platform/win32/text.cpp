/*
 * Converts text between UTF-8 and the UTF-16 of Windows calls, and keeps COM initialised on a
 * thread while an object lives.
 */
#include "platform/win32/win32_internal.h"

#include <objbase.h>

namespace tapvane::platform::win32 {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(utf8.size());
    // Without a buffer the call only measures. The explicit size leaves out a terminating NUL:
    // "é", 2 bytes, gives length 1.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    }
    return wide;
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty()) {
        return std::string();
    }
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    // A failed measurement gives 0, hence an empty string.
    std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    }
    return utf8;
}

ComScope::ComScope() {
    // S_FALSE, for a thread already in this mode, is a success too and needs its own
    // CoUninitialize.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // Already initialised as multi-threaded by someone else: usable all the same, and not ours
    // to uninitialise.
    uninitialize_ = SUCCEEDED(hr);
    usable_ = SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE;
}

ComScope::~ComScope() {
    // Must run on the constructing thread, since COM counts initialisations per thread.
    if (uninitialize_) {
        CoUninitialize();
    }
}

}  // namespace tapvane::platform::win32
