// The service's connections, from accept to close. One thread waits on every
// connection at once until a request's head has arrived whole; only then does a
// request thread take it. A client that trickles its head, or keeps an idle
// connection open, so holds no request thread, and stopping waits for none of them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class Stream;
}

namespace radirivo::service {

struct ConnectionLimits {
    std::chrono::seconds idle{5};  // waiting for the next request on a kept-alive connection
    std::chrono::seconds head{10}; // a request's head, from its first byte to its blank line
    size_t headBytes = 16 * 1024;  // a request line and its headers, together
    std::chrono::seconds io{5};    // one read of a body or one write of a reply
    // Reading a request's body and writing its reply, in all: a 4 MiB upload at 14 KB/s.
    std::chrono::seconds exchange{300};
    size_t requestsPerConnection = 1000;
    size_t connections = 4096; // open at once; more are closed as they come
};

class Connections {
public:
    // Serves one request read from the stream; false when the connection must close.
    // lastOnConnection: the reply must close the connection.
    using Serve = std::function<bool(httplib::Stream &stream, bool lastOnConnection)>;
    // The lane of a request, by its method and its path in lower case: each lane has
    // request threads of its own, so requests that are slow to serve (a password hash,
    // a body the client sends slowly) never keep the others waiting.
    using Lane = std::function<size_t(std::string_view method, std::string_view lowerPath)>;

    // laneThreads: the request threads of each lane.
    Connections(ConnectionLimits limits, std::vector<unsigned> laneThreads, Serve serve, Lane lane);
    ~Connections();
    Connections(const Connections &) = delete;
    Connections &operator=(const Connections &) = delete;

    // Takes an accepted socket; it is closed here.
    void adopt(int fd);
    // Closes every connection and ends every thread; a request being served is cut
    // short at its next read or write.
    void stop();

    struct Connection;

private:
    class Queue;
    void receptionLoop();
    void read(Connection &c);
    // Hands a connection back to the reception: to wait for its next request, or to
    // close once the client has stopped sending (so that an answer sent before the
    // close is not lost to a reset).
    void giveBack(std::unique_ptr<Connection> c);
    void dispatch(std::unique_ptr<Connection> c);
    void serveOn(Queue &queue);
    // Answers status (408, 414, 431) and closes once the client stops sending.
    void refuse(Connection &c, int status);

    const ConnectionLimits limits_;
    const Serve serve_;
    const Lane lane_;
    int epoll_ = -1;
    int stopEvent_ = -1; // readable once stop() has begun
    int wakeEvent_ = -1; // the reception has connections handed to it
    std::mutex handedMutex_;
    std::vector<std::unique_ptr<Connection>> handed_;
    std::vector<std::unique_ptr<Queue>> lanes_;
    std::thread reception_;
    std::vector<std::thread> threads_;
    std::once_flag stopped_;
};

} // namespace radirivo::service
