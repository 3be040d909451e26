/*
 * Runs each GET on its own thread and hands the answers back to the thread that calls
 * deliverCompleted. httpGet adds a worker to a list; the worker runs perform, queues the result
 * with its callback under the mutex and then writes to an eventfd, which wakes the event loop.
 * deliverCompleted clears the eventfd, takes the queue, joins the ended threads and runs the
 * callbacks with the mutex released. libcurl is reached through a table of function pointers
 * filled at the first request. The destructor raises a stop flag that running transfers poll, and
 * joins the workers before it closes the descriptor.
 */
#include "platform/curl/curl_network.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "model/ascii.h"
#include "model/utf8.h"
#include "model/version.h"
#include "model/web_address.h"
#include "storage/codepage.h"

namespace tapvane::platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// The charset parameter of a Content-Type value, without quotes; empty when there is none.
std::string_view charsetOf(std::string_view contentType) {
    // Walks the parameters between semicolons, so the media type before the first one is never
    // examined. For text/html; charset="gbk" the result is gbk. The view points into contentType
    // and is valid only as long as that text.
    std::size_t start = contentType.find(';');
    while (start != std::string_view::npos) {
        const std::size_t end = contentType.find(';', start + 1);
        std::string_view param = trimmed(contentType.substr(
            start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
        if (startsWithIgnoringAsciiCase(param, "charset=")) {
            std::string_view value = trimmed(param.substr(8));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
        start = end;
    }
    return {};
}

bool isChineseCharset(std::string_view charset) {
    for (std::string_view name :
         {"gbk", "gb2312", "gb18030", "x-gbk", "cp936", "windows-936", "ms936", "euc-cn"}) {
        if (equalsIgnoringAsciiCase(charset, name)) {
            return true;
        }
    }
    return false;
}

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot start one.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    // C0 and C1 could only begin overlong forms, and bytes above F4 only values past U+10FFFF, so
    // neither counts as a lead byte; nor do the continuation bytes 80 to BF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// Text that decodes as a whole is returned unchanged. Otherwise it is checked one sequence at a
// time, and after a bad byte the scan moves on by a single byte, so a good character right behind
// it is kept. For example 61 E2 82 becomes "a" and two replacement characters: E2 wants three
// bytes and only two are left, then 82 cannot start a sequence.
std::string validUtf8(std::string_view text) {
    if (decodeUtf8(text)) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequenceLength(static_cast<unsigned char>(text[i]));
        if (n != 0 && i + n <= text.size() && decodeUtf8(text.substr(i, n))) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out.append(kReplacement);
            ++i;
        }
    }
    return out;
}

// libcurl and the TLS, Kerberos, LDAP and SSH libraries behind it are loaded with the first
// request rather than with the program: an update check is rare, and loaded at start-up they
// would take a sixth of the idle program's memory.
struct Curl {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*init)() = nullptr;
    CURLcode (*setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*perform)(CURL*) = nullptr;
    CURLcode (*getinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*cleanup)(CURL*) = nullptr;
    const char* (*strerror)(CURLcode) = nullptr;
    std::string missing;  // why it could not be loaded; empty once it is

    template <typename F>
    bool find(void* library, F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(library, name));
        // Only the first failure is recorded, and a non-empty text makes perform give up before it
        // calls through any pointer.
        if (f == nullptr && missing.empty()) {
            missing = std::string("libcurl has no ") + name;
        }
        return f != nullptr;
    }
};

const Curl& curl() {
    // The initialiser of a local static runs once even when several workers arrive together; the
    // others wait for it. That keeps curl_global_init to a single call, and a failed load is
    // remembered rather than tried again.
    static const Curl loaded = [] {
        Curl c;
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            c.missing = std::string("libcurl cannot be loaded: ") + (why ? why : "libcurl.so.4");
            return c;
        }
        // Never closed: its global state lives as long as the program.
        const bool all = c.find(library, c.globalInit, "curl_global_init") &&
                         c.find(library, c.init, "curl_easy_init") &&
                         c.find(library, c.setopt, "curl_easy_setopt") &&
                         c.find(library, c.perform, "curl_easy_perform") &&
                         c.find(library, c.getinfo, "curl_easy_getinfo") &&
                         c.find(library, c.cleanup, "curl_easy_cleanup") &&
                         c.find(library, c.strerror, "curl_easy_strerror");
        if (all && c.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            c.missing = "libcurl cannot start";
        }
        return c;
    }();
    return loaded;
}

// State shared by the two libcurl callbacks during one transfer. The body never grows past limit,
// and tooLarge tells a refusal by onData from other write errors.
struct Transfer {
    std::string body;
    std::size_t limit = 0;
    bool tooLarge = false;
    const std::atomic<bool>* stopping = nullptr;
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Subtracting cannot wrap, because the body is never longer than the limit. With a limit of
    // 1048576 and 1048000 bytes held, a block of 576 still fits and one of 577 ends the transfer.
    if (n > t->limit - t->body.size()) {
        t->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    t->body.append(data, n);
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<Transfer*>(user);
    return t->stopping->load() ? 1 : 0;  // non-zero aborts the transfer
}

// Runs one blocking transfer on the calling worker thread. Failures are reported in the result's
// error text, and the handle is released only after everything libcurl owns has been copied out.
HttpResult perform(const std::string& url, int timeoutMs, const CurlNetwork::Limits& limits,
                   const std::atomic<bool>& stopping) {
    HttpResult result;
    const Curl& lib = curl();
    if (!lib.missing.empty()) {
        result.error = lib.missing;
        return result;
    }
    CURL* h = lib.init();
    if (h == nullptr) {
        result.error = "cannot start a transfer";
        return result;
    }
    // The transfer state, error buffer and agent text are locals that outlive the handle, since
    // libcurl keeps pointers to the first two while it works.
    Transfer t;
    t.limit = limits.maxBodyBytes;
    t.stopping = &stopping;
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string agent = std::string(kDisplayName) + "/" + versionText();

    // setopt is variadic, so the compiler converts nothing: numeric options must be passed as
    // exactly long or curl_off_t, hence the L suffixes and casts.
    lib.setopt(h, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for time-outs, which would not be sound in a program with
    // several threads.
    lib.setopt(h, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
    // The scheme limit applies to redirects as well, so an accepted web address cannot lead on to
    // ftp or a local file. The string options exist from libcurl 7.85.0; older headers take the
    // bit masks below.
    lib.setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    lib.setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    lib.setopt(h, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    lib.setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    lib.setopt(h, CURLOPT_MAXREDIRS, limits.maxRedirects);
    lib.setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
    // This limit covers the whole request, connecting included: with 10000, a connection that took
    // 4000 ms leaves 6000 ms for the rest.
    lib.setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    // Refuses a body whose announced length is too large before it is read; onData catches those
    // that announce none.
    lib.setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    lib.setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    lib.setopt(h, CURLOPT_USERAGENT, agent.c_str());
    lib.setopt(h, CURLOPT_ERRORBUFFER, errorText);
    lib.setopt(h, CURLOPT_WRITEFUNCTION, &onData);
    lib.setopt(h, CURLOPT_WRITEDATA, &t);
    // Progress reports are off by default. Without this line onProgress would not run, and the
    // destructor would have to wait for transfers to end or time out.
    lib.setopt(h, CURLOPT_NOPROGRESS, 0L);
    lib.setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    lib.setopt(h, CURLOPT_XFERINFODATA, &t);

    const CURLcode rc = lib.perform(h);
    long status = 0;
    lib.getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const char* contentType = nullptr;
    // The text belongs to the handle, so it must be used before cleanup; it stays null when the
    // server sent no Content-Type.
    lib.getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);

    result.status = static_cast<int>(status);
    if (rc == CURLE_OK) {
        // A completed transfer is not yet a success: a 404 keeps its decoded body but gets "HTTP
        // 404" as its error.
        result.ok = status == 200;
        result.body = decodeHttpBody(t.body, contentType ? contentType : "");
        if (!result.ok) {
            result.error = "HTTP " + std::to_string(status);
        }
    } else if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        result.error =
            "the response is larger than " + std::to_string(limits.maxBodyBytes) + " bytes";
    } else {
        result.error = errorText[0] != '\0' ? errorText : lib.strerror(rc);
    }
    lib.cleanup(h);
    return result;
}

}  // namespace

std::string decodeHttpBody(std::string_view body, std::string_view contentType) {
    // The byte-order mark is handled only on the UTF-8 path, which also serves a missing or
    // unknown charset.
    if (isChineseCharset(charsetOf(contentType))) {
        return storage::decodeAnsi(body);
    }
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        body.remove_prefix(3);
    }
    return validUtf8(body);
}

// ----------------------------------------------------------------------------------------------

struct CurlNetwork::Impl {
    struct Worker {
        std::thread thread;
        bool finished = false;
    };
    struct Finished {
        std::function<void(const HttpResult&)> done;
        HttpResult result;
    };

    // Set before any worker starts and not changed afterwards, so the workers read it without the
    // mutex.
    Limits limits;
    int eventFd = -1;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::list<Worker> workers;    // guarded by mutex
    std::deque<Finished> queue;   // guarded by mutex
    std::size_t outstanding = 0;  // touched on the caller's thread only

    // Queues an answer that needed no worker, so that a refused address takes the same path to its
    // callback as a real request.
    void finish(std::function<void(const HttpResult&)> done, HttpResult result) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            queue.push_back({std::move(done), std::move(result)});
        }
        signal();
    }

    void signal() const {
        const std::uint64_t one = 1;
        // The write can only fail when the counter is full, and the descriptor is readable
        // then anyway.
        [[maybe_unused]] const ssize_t n = ::write(eventFd, &one, sizeof one);
    }

    // One read resets the counter to zero however many signals were added. The descriptor does not
    // block, so an empty counter ends the loop too.
    void drain() const {
        std::uint64_t count = 0;
        while (::read(eventFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
};

CurlNetwork::CurlNetwork() : CurlNetwork(Limits{}) {}

CurlNetwork::CurlNetwork(Limits limits) : impl_(std::make_unique<Impl>()) {
    impl_->limits = limits;
    impl_->eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl_->eventFd < 0) {
        // Without it the event loop would never learn of an answer.
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

CurlNetwork::~CurlNetwork() {
    // The order matters: the flag makes running transfers abort, the joins wait for them, and only
    // then is the descriptor closed, because each worker still writes to it at its end.
    impl_->stopping = true;
    std::list<Impl::Worker> workers;
    {
        const std::lock_guard<std::mutex> lock(impl_->mutex);
        // The joins happen without the mutex, which a worker needs to queue its result. Swapping
        // lists leaves the iterators held by the workers valid.
        workers.swap(impl_->workers);
    }
    for (Impl::Worker& w : workers) {
        w.thread.join();
    }
    if (impl_->eventFd >= 0) {
        ::close(impl_->eventFd);
    }
}

void CurlNetwork::httpGet(const std::string& url, int timeoutMs,
                          std::function<void(const HttpResult&)> done) {
    // Counted for refused addresses too, since deliverCompleted subtracts one for every queued
    // answer.
    ++impl_->outstanding;
    if (!isWebAddress(url)) {
        HttpResult refused;
        refused.error = "not an http or https address";
        impl_->finish(std::move(done), std::move(refused));
        return;
    }
    const int timeout = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
    Impl* impl = impl_.get();
    const std::lock_guard<std::mutex> lock(impl->mutex);
    impl->workers.emplace_back();
    // A list iterator stays valid while other workers come and go, so the thread can keep it to
    // mark its own entry.
    auto self = std::prev(impl->workers.end());
    // The worker records itself as finished under the same lock that queues its result, so
    // deliverCompleted joins only threads that have nothing left to do.
    self->thread = std::thread([impl, self, url, timeout, done = std::move(done)]() mutable {
        HttpResult result = perform(url, timeout, impl->limits, impl->stopping);
        {
            const std::lock_guard<std::mutex> workerLock(impl->mutex);
            impl->queue.push_back({std::move(done), std::move(result)});
            self->finished = true;
        }
        impl->signal();
    });
}

void CurlNetwork::deliverCompleted() {
    // Clearing comes before taking the queue. A result queued after the swap then signals again,
    // whereas clearing afterwards could swallow that wake-up and leave the answer waiting.
    impl_->drain();
    std::deque<Impl::Finished> ready;
    std::list<Impl::Worker> ended;
    {
        const std::lock_guard<std::mutex> lock(impl_->mutex);
        ready.swap(impl_->queue);
        for (auto it = impl_->workers.begin(); it != impl_->workers.end();) {
            if (it->finished) {
                auto next = std::next(it);
                // Splicing moves the node itself, so the next position has to be taken first:
                // afterwards the iterator walks the other list.
                ended.splice(ended.end(), impl_->workers, it);
                it = next;
            } else {
                ++it;
            }
        }
    }
    for (Impl::Worker& w : ended) {
        w.thread.join();
    }
    // The callbacks run from a local queue with the mutex free, so one may call httpGet; an answer
    // to that waits for a later call. The count drops first, so a callback no longer sees its own
    // request as outstanding.
    for (Impl::Finished& f : ready) {
        --impl_->outstanding;
        if (f.done) {
            f.done(f.result);
        }
    }
}

int CurlNetwork::notifyFd() const {
    return impl_->eventFd;
}

std::size_t CurlNetwork::outstanding() const {
    return impl_->outstanding;
}

}  // namespace tapvane::platform
