/*
 * Decides whether the foreground window belongs to a process with higher rights than this one, by
 * comparing the integrity levels of the two process tokens. When either level cannot be read, the
 * elevation flags of both tokens decide instead. With no foreground window, or when our own token
 * cannot be opened, the answer is false.
 */
#include "platform/win32/win32_platform.h"

#include "platform/win32/win32_internal.h"

namespace tapvane::platform::win32 {

namespace {

class OwnedHandle {
  public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() {
        if (handle_ != nullptr) {
            CloseHandle(handle_);
        }
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

// The mandatory integrity level of a process token (SECURITY_MANDATORY_MEDIUM_RID and so on),
// or -1 when it cannot be read.
long integrityLevel(HANDLE token) {
    // The first call passes no buffer, so it fails and only reports the size needed; the SID in
    // the label varies in length.
    DWORD size = 0;
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    if (size == 0) {
        return -1;
    }
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) {
        return -1;
    }
    const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
    const PUCHAR count = GetSidSubAuthorityCount(label->Label.Sid);
    if (count == nullptr || *count == 0) {
        return -1;
    }
    // The level is the last sub-authority of the SID, hence index count - 1; the zero check above
    // keeps that index from wrapping.
    return static_cast<long>(*GetSidSubAuthority(label->Label.Sid, *count - 1));
}

bool isElevated(HANDLE token) {
    TOKEN_ELEVATION elevation{};
    DWORD size = sizeof elevation;
    return GetTokenInformation(token, TokenElevation, &elevation, size, &size) &&
           elevation.TokenIsElevated != 0;
}

}  // namespace

bool foregroundWindowOutranksUs() {
    const HWND window = GetForegroundWindow();
    if (window == nullptr) {
        return false;
    }
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == 0 || processId == GetCurrentProcessId()) {
        return false;
    }
    HANDLE ownToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &ownToken)) {
        return false;
    }
    const OwnedHandle own(ownToken);
    const long ourLevel = integrityLevel(own.get());

    const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    HANDLE theirToken = nullptr;
    // Whichever of the two opens failed last set the error read below. An own level of -1 also
    // counts as below high, so the elevation flag then settles it.
    if (process.get() == nullptr || !OpenProcessToken(process.get(), TOKEN_QUERY, &theirToken)) {
        // A process we may not even look at is one of higher standing, unless we already run
        // with full rights ourselves.
        return GetLastError() == ERROR_ACCESS_DENIED && ourLevel < SECURITY_MANDATORY_HIGH_RID &&
               !isElevated(own.get());
    }
    const OwnedHandle their(theirToken);
    const long theirLevel = integrityLevel(their.get());
    // Our medium (0x2000) against their high (0x3000) gives true; equal levels give false.
    if (ourLevel >= 0 && theirLevel >= 0) {
        return theirLevel > ourLevel;
    }
    return isElevated(their.get()) && !isElevated(own.get());
}

}  // namespace tapvane::platform::win32
