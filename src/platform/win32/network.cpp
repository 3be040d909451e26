/*
 * Fetches a web address with one blocking WinHTTP GET and returns the status, the body as UTF-8
 * and an error text. The address is split and its scheme checked first, then session, connection
 * and request are opened in that order, each from the one before. The body is read in chunks up to
 * a size limit and converted once it is complete. Failures come back in the result's error text,
 * built from the Windows error code, the HTTP status or the size limit.
 */
#include "platform/win32/win32_internal.h"

#include <winhttp.h>

#include "model/utf8.h"
#include "storage/codepage.h"

namespace tapvane::platform::win32 {

namespace {

// The largest answer taken; the program only ever fetches short texts.
constexpr std::size_t kMaxBody = 4 * 1024 * 1024;

// Sole owner of a WinHTTP handle; null is allowed and means the open failed. In fetchUrl the
// handles are destroyed in reverse order of declaration, so the request closes before its
// connection and the connection before the session.
class Handle {
  public:
    explicit Handle(HINTERNET handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != nullptr) {
            WinHttpCloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

  private:
    HINTERNET handle_;
};

// The number is kept behind the text so that codes sharing a message can still be told apart:
// ERROR_WINHTTP_TIMEOUT ends in "(12002)".
std::string describeError(DWORD error) {
    std::string why;
    switch (error) {
        case ERROR_WINHTTP_TIMEOUT:
        case ERROR_TIMEOUT:
        case WSAETIMEDOUT:  // Wine reports a socket's time-out as it is
            why = "连接超时";
            break;
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            why = "找不到服务器";
            break;
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case ERROR_WINHTTP_CONNECTION_ERROR:
            why = "无法连接服务器";
            break;
        case ERROR_WINHTTP_SECURE_FAILURE:
            why = "安全连接失败";
            break;
        case ERROR_WINHTTP_INVALID_URL:
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            why = "网址无效";
            break;
        default:
            why = "网络错误";
            break;
    }
    return why + " (" + std::to_string(error) + ")";
}

// Sets only the error; a caller that already has an HTTP status copies it in afterwards.
HttpResult failure(DWORD error) {
    HttpResult result;
    result.error = describeError(error);
    return result;
}

// The body as UTF-8: UTF-8 as it came (without a byte-order mark), anything else read as the
// program's own files are, code page 936.
std::string bodyText(std::string bytes) {
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        bytes.erase(0, 3);
    }
    // The decoder serves only as a validity test here; the bytes themselves are returned
    // unchanged.
    if (decodeUtf8(bytes)) {
        return bytes;
    }
    return storage::decodeAnsi(bytes);
}

}  // namespace

HttpResult fetchUrl(const std::string& url, int timeoutMs) {
    const std::wstring wide = widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // With null pointers, a length of -1 asks WinHttpCrackUrl to point each part into the string
    // it was given. The parts are not null-terminated and are valid only while `wide` lives, so
    // they are copied by length below.
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (wide.empty() ||
        !WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
        return failure(ERROR_WINHTTP_INVALID_URL);
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        return failure(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) {
        path = L"/";
    }

    const Handle session(WinHttpOpen(L"Tapvanix", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        return failure(GetLastError());
    }
    // WinHTTP takes 0 as no time limit at all, so zero and negative values become 1 ms. The limit
    // applies separately to resolving, connecting, sending and receiving, so the whole call can
    // take longer than timeoutMs.
    const int timeout = timeoutMs > 0 ? timeoutMs : 1;
    WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout);
    const Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) {
        return failure(GetLastError());
    }
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    const Handle request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            flags));
    if (!request) {
        return failure(GetLastError());
    }
    // The limits once more on the request itself, and for the wait for the headers, which
    // some versions of WinHTTP (and Wine's) keep apart from the session's receive limit.
    DWORD limit = static_cast<DWORD>(timeout);
    WinHttpSetTimeouts(request.get(), timeout, timeout, timeout, timeout);
    WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &limit, sizeof limit);
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        return failure(GetLastError());
    }

    HttpResult result;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return failure(GetLastError());
    }
    result.status = static_cast<int>(status);

    std::string bytes;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request.get(), &available)) {
            HttpResult broken = failure(GetLastError());
            broken.status = result.status;
            return broken;
        }
        if (available == 0) {
            break;
        }
        // Checked before the buffer grows, so the body never exceeds the limit: with 4,190,000
        // bytes held and 8,192 waiting, the sum passes 4,194,304 and the fetch stops. The status
        // is kept, but the partial body is dropped.
        if (bytes.size() + available > kMaxBody) {
            result.error = "回应过大";
            return result;
        }
        const std::size_t start = bytes.size();
        bytes.resize(start + available);
        DWORD read = 0;
        if (!WinHttpReadData(request.get(), bytes.data() + start, available, &read)) {
            HttpResult broken = failure(GetLastError());
            broken.status = result.status;
            return broken;
        }
        // A read may deliver less than announced. With 8,000 bytes held, 4,000 available and 3,000
        // read, the buffer grows to 12,000 and is cut back to 11,000, so no zero padding stays in
        // the text.
        bytes.resize(start + read);
        if (read == 0) {
            break;
        }
    }
    result.body = bodyText(std::move(bytes));
    // Only 200 counts as success; with another status, such as 404, the body is still filled in
    // beside the error.
    result.ok = result.status == 200;
    if (!result.ok) {
        result.error = "HTTP " + std::to_string(result.status);
    }
    return result;
}

}  // namespace tapvane::platform::win32
