/*
 * Serves HTTP requests on adopted sockets with one reception thread and per-lane request threads.
 * The reception waits on epoll for connections still collecting a request head, applies the idle,
 * head, size and count limits, and hands a connection with a whole head to the lane queue that the
 * lane callback picks from method and path. A request thread pops it, lets httplib read and answer
 * through ConnectionStream, and gives it back through handed_ and the wake eventfd, either holding
 * leftover bytes of a next request or lingering to close. Writing the stop eventfd ends the
 * reception loop, cuts short every stream wait and empties the queues.
 */
#include "Connections.h"

#include "Routes.h"
#include "Text.h"

#include <httplib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace radirivo::service {

using Clock = std::chrono::steady_clock;

// Held through unique_ptr by one place at a time (the reception's map, a lane queue, a request
// thread or the handed list), and closes its socket when destroyed, so dropping the pointer closes
// the connection.
struct Connections::Connection {
    int fd = -1;
    std::string buffer;     // received and not yet served
    // Lets headEnd resume near the last search's end instead of rescanning the whole buffer after
    // each read.
    size_t scanned = 0;     // the head's end has been looked for up to here
    size_t served = 0;      // requests answered on it
    bool lingering = false; // answered and closing: what still comes is read and dropped
    // When the sweep acts: an idle or lingering connection is closed, one with a partial head is
    // answered 408.
    Clock::time_point deadline;

    explicit Connection(int socket) : fd(socket) {}
    ~Connection() {
        if (fd >= 0)
            ::close(fd);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
};

namespace {

// Where the head in buffer ends (just past its blank line), or npos while it has not.
size_t headEnd(const std::string &buffer, size_t from) {
    // Starts two bytes back so a blank line split across reads is still found: after "\r\n\r" was
    // scanned and "\n" arrives, the search restarts at the earlier "\n" and returns just past the
    // new one.
    for (size_t i = from > 2 ? from - 2 : 0; i < buffer.size(); ++i) {
        if (buffer[i] != '\n')
            continue;
        if (i + 1 < buffer.size() && buffer[i + 1] == '\n')
            return i + 2;
        if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n')
            return i + 3;
    }
    return std::string::npos;
}

// The method of the request line at the start of a head.
std::string_view requestMethod(const std::string &head) {
    return std::string_view(head).substr(0, head.find_first_of(" \r\n"));
}

// The path of the request line at the start of a head, in lower case.
std::string requestPath(const std::string &head) {
    const size_t start = head.find(' ');
    if (start == std::string::npos)
        return {};
    // For "GET /A/b?x=1 HTTP/1.1" this yields "/a/b"; with no terminator found, the rest of the
    // head is taken.
    const size_t end = head.find_first_of(" ?\r\n", start + 1);
    return asciiLower(std::string_view(head).substr(start + 1, end - start - 1));
}

void sendAll(int fd, const std::string &bytes) {
    // Best effort on a socket that takes what it can now: an answer this short fits
    // in any send buffer, and a client that does not read it loses nothing of ours.
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// One connection's bytes as httplib reads and writes a request: first what the
// reception has already read, then the socket, every wait bounded and cut short by
// the service stopping.
class ConnectionStream final : public httplib::Stream {
public:
    // The exchange deadline is fixed here, so a client trickling bytes cannot stretch one request
    // past limits.exchange however often single reads succeed.
    ConnectionStream(Connections::Connection &c, int stopEvent, const ConnectionLimits &limits)
        : c_(c), stopEvent_(stopEvent), io_(limits.io), end_(Clock::now() + limits.exchange) {}

    bool is_readable() const override { return at_ < c_.buffer.size() || wait(POLLIN); }
    bool is_writable() const override { return wait(POLLOUT); }

    // Serves the bytes the reception already read before touching the socket; at_ marks how far
    // httplib has consumed them.
    ssize_t read(char *ptr, size_t size) override {
        if (at_ < c_.buffer.size()) {
            const size_t n = std::min(size, c_.buffer.size() - at_);
            std::memcpy(ptr, c_.buffer.data() + at_, n);
            at_ += n;
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            if (!wait(POLLIN))
                return fail();
            // A recv of 0 at end of stream is passed up as 0, not as a failure, so httplib sees
            // the close itself.
            const ssize_t n = ::recv(c_.fd, ptr, size, MSG_DONTWAIT);
            if (n >= 0)
                return n;
            if (errno != EAGAIN && errno != EINTR)
                return fail();
        }
    }
    ssize_t write(const char *ptr, size_t size) override {
        for (;;) {
            if (!wait(POLLOUT))
                return fail();
            const ssize_t n = ::send(c_.fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0)
                return n;
            if (errno != EAGAIN && errno != EINTR)
                return fail();
        }
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        address(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        address(::getsockname, ip, port);
    }
    int socket() const override { return c_.fd; }

    bool failed() const { return failed_; }
    // What has arrived beyond the request served: the start of the next one.
    std::string rest() const { return c_.buffer.substr(at_); }

private:
    ssize_t fail() {
        failed_ = true;
        return -1;
    }
    // Whether the socket is ready before the time for one read or write, or for the
    // whole exchange, runs out, and before the service stops.
    bool wait(short events) const {
        // Each wait lasts at most io_ and never past end_: with io_ 5 s and 2 s left of the
        // exchange, poll waits 2 s; once end_ has passed it returns false without polling.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now());
        const auto timeout = std::min<std::chrono::milliseconds>(io_, left);
        if (timeout.count() <= 0)
            return false;
        pollfd fds[2] = {{c_.fd, events, 0}, {stopEvent_, POLLIN, 0}};
        int n;
        do
            n = ::poll(fds, 2, static_cast<int>(timeout.count()));
        while (n < 0 && errno == EINTR);
        // False when the stop eventfd is readable, even if the socket is ready too; hang-up and
        // error count as ready so the following recv or send reports them.
        return n > 0 && fds[1].revents == 0 && (fds[0].revents & (events | POLLHUP | POLLERR));
    }
    template <typename Get> void address(Get get, std::string &ip, int &port) const {
        // Leaves an empty ip and port 0 when the lookup fails or the family is neither IPv4 nor
        // IPv6.
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        ip.clear();
        port = 0;
        if (get(c_.fd, reinterpret_cast<sockaddr *>(&addr), &length) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            const auto *a = reinterpret_cast<const sockaddr_in *>(&addr);
            ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
            port = ntohs(a->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto *a = reinterpret_cast<const sockaddr_in6 *>(&addr);
            ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
            port = ntohs(a->sin6_port);
        }
        ip = text;
    }

    Connections::Connection &c_;
    const int stopEvent_;
    const std::chrono::milliseconds io_;
    const Clock::time_point end_;
    size_t at_ = 0;
    bool failed_ = false;
};

} // namespace

// Connections whose request head has arrived, for the request threads of one kind.
class Connections::Queue {
public:
    // After stop, the connection is destroyed on return, closing its socket.
    void push(std::unique_ptr<Connection> c) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return; // closed as it goes
            items_.push_back(std::move(c));
        }
        ready_.notify_one();
    }
    // The next connection, or nothing once stopping.
    std::unique_ptr<Connection> pop() {
        std::unique_lock lock(mutex_);
        // Once stopping, pop returns null even with items queued, so every request thread leaves
        // its loop.
        ready_.wait(lock, [this] { return stopping_ || !items_.empty(); });
        if (stopping_)
            return nullptr;
        auto c = std::move(items_.front());
        items_.pop_front();
        return c;
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            items_.clear();
        }
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::unique_ptr<Connection>> items_;
    bool stopping_ = false;
};

Connections::Connections(ConnectionLimits limits, std::vector<unsigned> laneThreads, Serve serve, Lane lane)
    : limits_(limits), serve_(std::move(serve)), lane_(std::move(lane)) {
    // At least one lane always exists, so dispatch can clamp any lane number to the last one.
    for (size_t i = 0; i < std::max<size_t>(1, laneThreads.size()); ++i)
        lanes_.push_back(std::make_unique<Queue>());
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wakeEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || stopEvent_ < 0 || wakeEvent_ < 0)
        throw std::runtime_error(std::string("cannot wait on connections: ") + std::strerror(errno));
    for (const int fd : {stopEvent_, wakeEvent_}) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
    }
    reception_ = std::thread([this] { receptionLoop(); });
    for (size_t l = 0; l < lanes_.size(); ++l) {
        // A lane given 0 threads still gets one, as does each lane past laneThreads: with {4, 0},
        // lane 0 runs four threads and lane 1 one.
        const unsigned count = l < laneThreads.size() ? std::max(1u, laneThreads[l]) : 1u;
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this, l] { serveOn(*lanes_[l]); });
    }
}

Connections::~Connections() {
    stop();
    for (const int fd : {epoll_, stopEvent_, wakeEvent_})
        if (fd >= 0)
            ::close(fd);
}

void Connections::stop() {
    // call_once makes a second stop, such as the destructor's after an explicit one, do nothing.
    std::call_once(stopped_, [this] {
        const uint64_t one = 1;
        // Written first so the reception returns and any stream wait in a request thread fails at
        // once, letting the joins below finish.
        [[maybe_unused]] const ssize_t n = ::write(stopEvent_, &one, sizeof one);
        for (auto &queue : lanes_)
            queue->stop();
        if (reception_.joinable())
            reception_.join();
        for (std::thread &t : threads_)
            t.join();
        // Closes connections given back after the reception stopped reading handed_.
        std::lock_guard lock(handedMutex_);
        handed_.clear();
    });
}

void Connections::adopt(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    giveBack(std::make_unique<Connection>(fd));
}

void Connections::giveBack(std::unique_ptr<Connection> c) {
    {
        std::lock_guard lock(handedMutex_);
        handed_.push_back(std::move(c));
    }
    const uint64_t one = 1;
    // The eventfd adds up writes, so several giveBacks before the reception wakes need only one
    // read.
    [[maybe_unused]] const ssize_t n = ::write(wakeEvent_, &one, sizeof one);
}

void Connections::dispatch(std::unique_ptr<Connection> c) {
    // A lane number past the last lane falls to the last one.
    const size_t lane = lane_(requestMethod(c->buffer), requestPath(c->buffer));
    lanes_[std::min(lane, lanes_.size() - 1)]->push(std::move(c));
}

void Connections::refuse(Connection &c, int status) {
    // Any status other than 408 or 414 is answered as 431.
    const char *line = status == 408   ? "408 Request Timeout"
                       : status == 414 ? "414 URI Too Long"
                                       : "431 Request Header Fields Too Large";
    const std::string body = page(status == 408   ? "408 请求超时"
                                  : status == 414 ? "414 请求过长"
                                                  : "431 请求头过大");
    sendAll(c.fd, "HTTP/1.1 " + std::string(line) + "\r\nContent-Type: " + kHtmlType +
                      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                      body);
    ::shutdown(c.fd, SHUT_WR);
    // Half-closing and then lingering up to 2 s gives the client time to read the answer; the
    // sweep closes the socket at the deadline.
    c.lingering = true;
    c.buffer.clear();
    c.deadline = Clock::now() + std::chrono::seconds(2);
}

void Connections::receptionLoop() {
    // Connections collecting a head, keyed by socket; erasing an entry or the map's end on return
    // closes its socket.
    std::unordered_map<int, std::unique_ptr<Connection>> waiting;
    const auto forget = [&](int fd) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        auto c = std::move(waiting.at(fd));
        waiting.erase(fd);
        return c;
    };
    // A connection whose head is whole goes to a request thread at once.
    const auto settle = [&](std::unique_ptr<Connection> c) {
        // A returning connection may already hold a whole next request, which is dispatched
        // without waiting for more bytes.
        const size_t end = c->lingering ? std::string::npos : headEnd(c->buffer, 0);
        if (end != std::string::npos) {
            c->scanned = end;
            dispatch(std::move(c));
            return;
        }
        if (!c->lingering) {
            // The limit applies only to connections that would start waiting for a head; returning
            // here destroys c and closes it.
            if (waiting.size() >= limits_.connections)
                return; // closed: too many open already
            c->scanned = c->buffer.size();
            // An empty buffer waits limits_.idle for a first byte; a partial head gets
            // limits_.head to finish. A lingering one keeps the deadline it was given.
            c->deadline = Clock::now() + (c->buffer.empty() ? limits_.idle : limits_.head);
        }
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP;
        e.data.fd = c->fd;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, c->fd, &e) == 0)
            waiting.emplace(c->fd, std::move(c));
    };

    auto nextSweep = Clock::now();
    epoll_event events[64];
    for (;;) {
        const int n = ::epoll_wait(epoll_, events, 64, 100);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == stopEvent_)
                return; // `waiting` closes them all
            if (fd == wakeEvent_) {
                uint64_t count;
                [[maybe_unused]] const ssize_t r = ::read(wakeEvent_, &count, sizeof count);
                std::vector<std::unique_ptr<Connection>> handed;
                {
                    std::lock_guard lock(handedMutex_);
                    handed.swap(handed_);
                }
                for (auto &c : handed)
                    settle(std::move(c));
                continue;
            }
            const auto it = waiting.find(fd);
            if (it == waiting.end())
                continue;
            Connection &c = *it->second;
            // Reads what has come, up to the end of the head.
            enum class Next { Wait, ToServe, Close } next = Next::Wait;
            char buf[16384];
            for (size_t drained = 0;;) {
                const ssize_t got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                    next = Next::Close;
                    break;
                }
                if (got < 0) {
                    if (errno == EINTR)
                        continue;
                    break;
                }
                if (c.lingering) {
                    // Dropped; a client that sends without end is closed at the deadline.
                    if ((drained += static_cast<size_t>(got)) > (1u << 20))
                        break;
                    continue;
                }
                // The head deadline runs from the first byte, replacing the idle one set in
                // settle.
                if (c.buffer.empty())
                    c.deadline = Clock::now() + limits_.head;
                c.buffer.append(buf, static_cast<size_t>(got));
                if (headEnd(c.buffer, c.scanned) != std::string::npos) {
                    next = Next::ToServe;
                    break;
                }
                c.scanned = c.buffer.size();
                // Only bytes without a whole head count: with headBytes 8192, 9000 bytes holding
                // no newline get 414, a long header block after the request line gets 431.
                if (c.buffer.size() > limits_.headBytes) {
                    // Still in the request line: its address is what is too long.
                    refuse(c, c.buffer.find('\n') == std::string::npos ? 414 : 431);
                    break;
                }
            }
            // forget removes the socket from epoll first, so the request thread is its only
            // reader.
            if (next == Next::ToServe)
                dispatch(forget(fd));
            else if (next == Next::Close)
                forget(fd);
        }
        const auto now = Clock::now();
        if (now < nextSweep)
            continue;
        nextSweep = now + std::chrono::milliseconds(100);
        std::vector<int> expired;
        for (const auto &[fd, c] : waiting)
            if (c->deadline <= now)
                expired.push_back(fd);
        for (const int fd : expired) {
            Connection &c = *waiting.at(fd);
            // A partial head past its deadline is answered 408 and lingers, then closes at its own
            // 2 s deadline on a later sweep.
            if (c.lingering || c.buffer.empty())
                forget(fd); // idle, or done lingering: closed
            else
                refuse(c, 408);
        }
    }
}

void Connections::serveOn(Queue &queue) {
    while (auto c = queue.pop()) {
        ConnectionStream stream(*c, stopEvent_, limits_);
        // served counts this request; when it reaches requestsPerConnection the callback is told
        // it is the last, and the connection closes after it whatever the callback returns.
        const bool last = ++c->served >= limits_.requestsPerConnection;
        bool keep = false;
        try {
            keep = serve_(stream, last) && !last;
        } catch (...) {
            keep = false;
        }
        // The connection is destroyed here, closing the socket without sending anything more.
        if (stream.failed())
            continue; // cut off, timed out or stopping: closed as it goes
        c->buffer = stream.rest();
        c->scanned = 0;
        // Closing connections also go back to the reception to drain and expire, so no request
        // thread waits on the client.
        if (!keep) {
            ::shutdown(c->fd, SHUT_WR);
            c->lingering = true;
            c->buffer.clear();
            c->deadline = Clock::now() + std::chrono::seconds(2);
        }
        giveBack(std::move(c));
    }
}

} // namespace radirivo::service
