/*
 * A small HTTP server for tests, listening on a loopback port that the kernel picks. The
 * constructor opens the listener and a wake pipe and then starts a thread, which accepts one
 * connection at a time and answers one request on it. The handler runs on that thread, so whatever
 * it captures must outlive the server. Each poll also watches the pipe, which is how the
 * destructor ends the thread even while a reply is hanging.
 */
#include "test_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tapvane::test {

namespace {

// Returns a listening descriptor that the caller must close, and sets `port` only on success; on
// failure it closes what it opened and throws.
int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free one; getsockname below reads back which it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Whatever";
    }
}

void sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; otherwise SIGPIPE would end the whole test
        // process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;  // the client went away
        }
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

TestHttpServer::TestHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = listenOnLoopback(port_);
    // A constructor that throws gets no destructor call, so the listener has to be closed here.
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(listener_);
        throw std::runtime_error("pipe failed");
    }
    // Started last, because run() uses the listener and the pipe at once.
    thread_ = std::thread([this] { run(); });
}

TestHttpServer::~TestHttpServer() {
    const char stop = 's';
    // The byte is never read, so the pipe stays readable: serve() sees it and returns, and then
    // run() sees it too and ends.
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &stop, 1);
    // The descriptors are closed only after the join, as the thread may be polling them until
    // then.
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

TestHttpServer::Reply TestHttpServer::ok(std::string body, std::string contentType) {
    Reply r;
    r.body = std::move(body);
    r.headers = "Content-Type: " + contentType + "\r\n";
    return r;
}

std::string TestHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int TestHttpServer::unusedPort() {
    int port = 0;
    ::close(listenOnLoopback(port));
    return port;
}

void TestHttpServer::run() {
    while (true) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            return;
        }
        if (fds[1].revents & POLLIN) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                // Blocks until this connection is done; further clients wait in the listen queue
                // meanwhile.
                serve(connection);
                ::close(connection);
            }
        }
    }
}

void TestHttpServer::serve(int connection) {
    // Reads the request head; returns on a stop request or when the client closes.
    std::string request;
    // The head may arrive in several pieces, so they are gathered until the blank line that ends
    // it.
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {connection, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            return;
        }
        char buffer[4096];
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return;
        }
        request.append(buffer, static_cast<std::size_t>(n));
    }
    // Counted before the reply is sent, so a client that has its answer finds its request in the
    // count. Hanging requests count too; connections closed before a full head do not.
    ++requests_;
    // "GET /path HTTP/1.1"
    const std::size_t start = request.find(' ') + 1;
    // For "GET /a HTTP/1.1" the first space is at 3, so start is 4; the next is at 6, which gives
    // the two characters "/a".
    const std::string path = request.substr(start, request.find(' ', start) - start);
    const Reply reply = handler_(path);

    if (reply.hang) {
        // Until the client closes or the server stops.
        while (true) {
            pollfd fds[2] = {{wake_[0], POLLIN, 0}, {connection, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                continue;
            }
            char buffer[256];
            // Bytes the client still sends are dropped; a result of 0 or less means it has closed
            // or failed, as when its own timeout runs out.
            if (fds[0].revents != 0 || ::recv(connection, buffer, sizeof buffer, 0) <= 0) {
                return;
            }
        }
    }
    // reply.headers must end each of its lines with CRLF, because the CRLF added after it forms
    // the blank line before the body.
    sendAll(connection, "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                            "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                            "\r\nConnection: close\r\n" + reply.headers + "\r\n" + reply.body);
}

}  // namespace tapvane::test
