/*
 * Carries out small desktop tasks through the Windows shell, COM and the clipboard: opening a web
 * address, finding a folder for shortcuts, writing a shortcut file and copying text. Text comes in
 * as narrow strings and is widened before each Windows call. Failure is reported as false or an
 * empty string, and an empty folder from knownFolder makes writeShortcut return false.
 */
#include "platform/win32/win32_internal.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>

#include "model/web_address.h"

namespace tapvane::platform::win32 {

// Only web addresses are handed to the shell: anything else (a program, a file, another
// protocol) would be started or opened by the shell just the same. The core checks first; this
// is the backend's own look, with the same rule.
bool openWebAddress(const std::string& url) {
    if (!isWebAddress(url)) {
        return false;
    }
    const ComScope com;
    const std::wstring wide = widen(url);
    const auto code = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // The returned handle is really a status number: values above 32 mean success, lower ones are
    // error codes.
    return code > 32;
}

std::string knownFolder(ShortcutPlace place) {
    PWSTR path = nullptr;
    const KNOWNFOLDERID& id = place == ShortcutPlace::Desktop ? FOLDERID_Desktop : FOLDERID_Startup;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path))) {
        folder = narrow(path);
    }
    // Freed on failure too, as the shell call requires; CoTaskMemFree accepts null.
    CoTaskMemFree(path);
    return folder;
}

bool writeShortcut(const std::string& folder, const std::string& name, const std::string& target) {
    if (folder.empty() || name.empty() || target.empty()) {
        return false;
    }
    std::wstring file = widen(folder);
    if (file.back() != L'\\' && file.back() != L'/') {
        file += L'\\';
    }
    file += widen(name);
    // The size test keeps the pointer inside the string. Case is ignored, so "Tool.LNK" stays as
    // it is while "Tool" becomes "Tool.lnk".
    if (file.size() < 4 || _wcsicmp(file.c_str() + file.size() - 4, L".lnk") != 0) {
        file += L".lnk";
    }
    const std::wstring program = widen(target);
    std::wstring workingFolder = program;
    const std::size_t separator = workingFolder.find_last_of(L"\\/");
    // "C:\Apps\tool.exe" gives "C:\Apps"; a target without a separator gives an empty working
    // folder.
    workingFolder.resize(separator == std::wstring::npos ? 0 : separator);

    // Declared before the interfaces are obtained, so COM stays initialised until both have been
    // released.
    const ComScope com;
    if (!com.usable()) {
        return false;
    }
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link)))) {
        return false;
    }
    bool saved = false;
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->SetPath(program.c_str())) &&
        SUCCEEDED(link->SetWorkingDirectory(workingFolder.c_str())) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
        saved = SUCCEEDED(persist->Save(file.c_str(), TRUE));
        persist->Release();
    }
    link->Release();
    return saved;
}

bool putClipboardText(HWND owner, const std::string& text) {
    const std::wstring wide = widen(text);
    // CF_UNICODETEXT needs the terminating null, so "abc" takes (3 + 1) * 2 = 8 bytes.
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    // Another program may have the clipboard open for a moment.
    bool open = false;
    // Up to 20 tries with 10 ms pauses, so a busy clipboard holds the caller for about 200 ms
    // before it gives up.
    for (int attempt = 0; attempt < 20 && !open; ++attempt) {
        open = OpenClipboard(owner) != 0;
        if (!open) {
            Sleep(10);
        }
    }
    if (!open) {
        return false;
    }
    bool done = false;
    if (EmptyClipboard()) {
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
        void* data = memory != nullptr ? GlobalLock(memory) : nullptr;
        if (data != nullptr) {
            std::memcpy(data, wide.c_str(), bytes);
            GlobalUnlock(memory);
            // From here on the clipboard owns the memory.
            done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        }
        // Reached with memory still ours when locking or handing over failed; after a successful
        // handover, freeing it would destroy the clipboard's data.
        if (!done && memory != nullptr) {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
    return done;
}

}  // namespace tapvane::platform::win32
