/*
 * Runs the scripted loopback HTTP server. The constructor binds a port and starts an accepting
 * thread, which gives each connection its own thread running serve. serve reads the request head,
 * optionally records it, and sends each scripted step in turn, then closes the socket and removes
 * it from the shared list of open descriptors. mutex_ guards that list and the recorded requests.
 * The condition variables report stopping and closed connections, which the destructor, pause and
 * closeConnections wait on or signal. Free helpers build response heads and bodies and read the
 * request line and the Range header.
 */
#include "support/ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace radirivo::download::test {

ScriptedHttpServer::ScriptedHttpServer(std::function<Answer(const std::string &)> answer, bool keepRequests)
    : answer_(std::move(answer)), keepRequests_(keepRequests) {
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port zero from the zeroed addr lets the kernel pick a free port; getsockname then reads the
    // chosen port back into addr.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listenFd_, 16) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        throw std::runtime_error("scripted server: cannot listen on loopback");
    port_ = ntohs(addr.sin_port);
    // The thread starts only after port_ is set and the socket is listening.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    // stopping_ is set before the listening socket is shut down, so the failed accept that follows
    // ends the loop instead of being retried.
    stopping_ = true;
    shutdown(listenFd_, SHUT_RDWR);
    {
        // Connections the client opened and never used would otherwise wait for a request.
        std::lock_guard lock(mutex_);
        for (const int fd : openFds_)
            shutdown(fd, SHUT_RDWR);
        // Wakes any serve thread sleeping in pause, so it abandons the rest of its script.
        wake_.notify_all();
    }
    // The acceptor is joined first because it is the only thread that adds to connections_.
    acceptor_.join();
    for (Connection &c : connections_)
        c.thread.join();
    close(listenFd_);
}

QString ScriptedHttpServer::url(const std::string &path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QString::fromStdString(path));
}

std::vector<std::string> ScriptedHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, since serve threads may be appending.
    return requests_;
}

void ScriptedHttpServer::acceptLoop() {
    for (;;) {
        const int fd = accept(listenFd_, nullptr, nullptr);
        // A signal (a fuzzer's timer) interrupts the wait; only stopping ends it.
        if (fd < 0 && !stopping_ && (errno == EINTR || errno == ECONNABORTED))
            continue;
        if (fd < 0 || stopping_) {
            if (fd >= 0)
                close(fd);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            openFds_.push_back(fd);
        }
        // Finished threads are joined and dropped before the new one is added. done is set only
        // after serve returns, so these joins do not wait.
        connections_.remove_if([](Connection &c) {
            if (!c.done)
                return false;
            c.thread.join();
            return true;
        });
        Connection &c = connections_.emplace_back();
        // done is captured by reference; std::list keeps each element at a fixed address while
        // others are removed.
        c.thread = std::thread([this, fd, &done = c.done] {
            serve(fd);
            done = true;
        });
    }
}

bool ScriptedHttpServer::closeConnections(int ms) {
    std::unique_lock lock(mutex_);
    for (const int fd : openFds_)
        shutdown(fd, SHUT_RDWR);
    // Returns true once every serve thread has erased its descriptor, or false if ms pass first.
    return closed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return openFds_.empty(); });
}

// Sleeps ms, or less when the server stops; false when it stops.
bool ScriptedHttpServer::pause(int ms) {
    std::unique_lock lock(mutex_);
    // Negated, so the result is true when the full time passed without the server stopping.
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

void ScriptedHttpServer::serve(int fd) {
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the head, until the peer closes or fails, or until 64
    // KiB have arrived.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<size_t>(n));
    }
    // When no blank line arrived, find returns npos and the whole text read is kept.
    const std::string requestHead = request.substr(0, request.find("\r\n\r\n"));
    if (keepRequests_) {
        std::lock_guard lock(mutex_);
        requests_.push_back(requestHead);
    }
    for (const Step &step : answer_(requestHead)) {
        // If stopping cuts a step's pause short, the rest of the script is not sent.
        if (step.pauseMsBefore > 0 && !pause(step.pauseMsBefore))
            break;
        size_t sent = 0;
        while (sent < step.bytes.size()) {
            const ssize_t n = send(fd, step.bytes.data() + sent, step.bytes.size() - sent, MSG_NOSIGNAL);
            // A failed send abandons only the rest of that step; later steps are still attempted.
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
    }
    // Closing the write side marks the end of the answer for the client.
    shutdown(fd, SHUT_WR);
    // Erasing and notifying happen under the lock, so the predicate in closeConnections sees a
    // consistent list.
    std::lock_guard lock(mutex_);
    std::erase(openFds_, fd);
    close(fd);
    closed_.notify_all();
}

std::string head(const std::string &statusLine, const std::vector<std::string> &headers) {
    std::string text = statusLine + "\r\n";
    for (const std::string &h : headers)
        text += h + "\r\n";
    // "Connection: close" always comes last, after the caller's headers.
    return text + "Connection: close\r\n\r\n";
}

std::string response(const std::string &statusLine, const std::string &body,
                     const std::vector<std::string> &headers) {
    std::vector<std::string> all = headers;
    all.push_back("Content-Length: " + std::to_string(body.size()));
    return head(statusLine, all) + body;
}

// The key begins with CRLF, so it matches only a header line. stoll stops at the '-', so "Range:
// bytes=500-" gives 500.
std::optional<long long> rangeStart(const std::string &requestHead) {
    const std::string key = "\r\nRange: bytes=";
    const size_t at = requestHead.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    return std::stoll(requestHead.substr(at + key.size()));
}

std::string requestPath(const std::string &requestHead) {
    // Takes the text between the first and second spaces: "GET /a.zip HTTP/1.1" gives "/a.zip".
    const size_t start = requestHead.find(' ') + 1;
    return requestHead.substr(start, requestHead.find(' ', start) - start);
}

std::string bodyOf(size_t length) {
    std::string body(length, '\0');
    for (size_t i = 0; i < length; ++i)
        body[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return body;
}

} // namespace radirivo::download::test
