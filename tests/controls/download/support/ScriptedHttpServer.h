#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace radirivo::download::test {

// One piece of an answer: bytes sent after a pause, so a test can stall a body or
// hold back the headers.
struct Step {
    std::string bytes;
    int pauseMsBefore = 0;
};
// The whole answer to one request; the server closes the connection after it.
using Answer = std::vector<Step>;

// An HTTP server on loopback that answers with exactly the bytes a test scripts:
// any status line, broken or missing headers, a body cut short or stalled. Each
// connection is served on its own thread, so a stalled answer does not hold up the
// next request.
class ScriptedHttpServer {
public:
    // answer receives the request's head (request line and headers). keepRequests:
    // whether requests() lists them; a fuzzer's millions of requests are not kept.
    explicit ScriptedHttpServer(std::function<Answer(const std::string &head)> answer,
                                bool keepRequests = true);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer &) = delete;
    ScriptedHttpServer &operator=(const ScriptedHttpServer &) = delete;

    QString url(const std::string &path) const;
    std::vector<std::string> requests() const;
    // Ends every open connection (the client's side sees it closed) and waits until
    // their threads are done with them, at most ms; whether none is left.
    bool closeConnections(int ms);

private:
    void acceptLoop();
    void serve(int fd);
    bool pause(int ms);

    std::function<Answer(const std::string &)> answer_;
    const bool keepRequests_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable closed_; // a connection was closed
    std::vector<std::string> requests_;
    // Each connection's thread; a finished one is joined when the next connection
    // comes, so a long run (a fuzzer's) does not keep every thread it ever made.
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::list<Connection> connections_; // touched by the accepting thread only
    std::vector<int> openFds_;
    std::thread acceptor_;
};

// A response head: the status line, the given header lines and "Connection: close".
std::string head(const std::string &statusLine, const std::vector<std::string> &headers);
// A complete answer with a Content-Length that matches body.
std::string response(const std::string &statusLine, const std::string &body,
                     const std::vector<std::string> &headers = {});
// The first byte asked for by a "Range: bytes=N-" header, if any.
std::optional<long long> rangeStart(const std::string &head);
// The path of the request line.
std::string requestPath(const std::string &head);
// Distinct bytes of the given length, so a misplaced byte shows.
std::string bodyOf(size_t length);

} // namespace radirivo::download::test
