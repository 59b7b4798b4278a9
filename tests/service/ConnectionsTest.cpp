// Connections as hostile or careless clients hold them: heads trickled a byte at a
// time, heads that never end or never stop growing, several requests in one write.
// None of them may keep the service from answering others, or from stopping.
#include "ServiceFixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <thread>

using namespace radirivo::service::testing;
using namespace std::chrono_literals;

namespace {

// Returns a blocking TCP socket connected to the loopback address on the given port, or -1 when
// the connection cannot be made; a failed socket() call also ends here, because connect on -1
// fails.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Clients that send the start of a request head and then one more byte of a header
// every interval, never finishing it, until told to stop or until `limit` has passed.
class Tricklers {
public:
    // Each connection that opens is sent the request line and an unfinished header line; a
    // connection that fails to open is skipped, so connected() can come out below count, which
    // tests assert. The trickling thread starts only after every connection is set up, so fds_
    // never changes while that thread reads it.
    Tricklers(int port, int count, std::chrono::milliseconds interval = 300ms,
              std::chrono::seconds limit = 30s) {
        for (int i = 0; i < count; ++i) {
            const int fd = connectTo(port);
            if (fd < 0)
                continue;
            // The X-Slow value is left without its CRLF, so the head stays incomplete for as long
            // as bytes keep arriving; the user name differs per connection.
            const std::string start = "GET /info_Sugar/chkExist.asp?USER=slow" + std::to_string(i) +
                                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
            ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
            fds_.push_back(fd);
        }
        // The thread captures this, so finish() must join it before the descriptors, mutex or
        // condition variable go away; the destructor calls it first.
        thread_ = std::thread([this, interval, limit] {
            const auto end = std::chrono::steady_clock::now() + limit;
            // The mutex is held for the whole loop and released only inside wait_for, so finish()
            // can set stop_ and notify at any point without a wake being lost.
            std::unique_lock lock(mutex_);
            while (!stop_ && std::chrono::steady_clock::now() < end) {
                // wait_for returns on a timeout or on finish()'s notify, and the byte round below
                // runs either way, so one last byte may go out to each connection after a stop
                // before the loop condition sees stop_.
                wake_.wait_for(lock, interval);
                for (int fd : fds_) {
                    // MSG_NOSIGNAL keeps a connection that the service has already closed from
                    // raising SIGPIPE in the test; a failed send is simply not counted.
                    if (::send(fd, "a", 1, MSG_NOSIGNAL) == 1)
                        ++sent_;
                }
            }
            // Atomic because tests read it from their own thread without taking the mutex; tests
            // check it before finish(), so at that point only the time limit can have set it.
            ended_ = true;
        });
    }
    // The thread is joined before any descriptor is closed, so no send can run on a closed or
    // reused descriptor.
    ~Tricklers() {
        finish();
        for (int fd : fds_)
            ::close(fd);
    }
    // A second call, from the destructor after a test's own call, finds the thread no longer
    // joinable and only sets stop_ again.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    // They have stopped on their own: the limit passed.
    bool ended() const { return ended_; }
    // Counts the connections that were opened, not the ones that are still open.
    int connected() const { return static_cast<int>(fds_.size()); }
    // Connections the service has closed.
    int closedByService() const {
        // Each socket is polled without waiting. A connection counts when it is readable and recv
        // returns data or 0. For example, a connection answered with 408 and then closed counts on
        // the first call through the answer bytes, and on later calls through the lasting end of
        // stream. A recv error such as a reset is not counted.
        int closed = 0;
        for (int fd : fds_) {
            pollfd p{fd, POLLIN, 0};
            char buf[512];
            if (::poll(&p, 1, 0) == 1 && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) >= 0)
                ++closed; // an answer (408) or the end of the stream
        }
        return closed;
    }

private:
    std::vector<int> fds_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Guarded by mutex_; unlike ended_, it is not atomic.
    bool stop_ = false;
    std::atomic<bool> ended_{false};
    std::atomic<int> sent_{0};
};

// The status the service answers a request with while the request is still being
// sent: a refusal may come, and the connection close, before the last byte is out.
int statusWhileSending(int port, const std::string &request) {
    // The request is sent from its own thread so that this thread can read an answer that arrives
    // before the request is fully out; with megabytes to send, doing both on one thread would
    // block on a full send buffer while the answer goes unread.
    const int fd = connectTo(port);
    if (fd < 0)
        return -1;
    std::thread sender([fd, &request] {
        for (size_t at = 0; at < request.size();) {
            const ssize_t n = ::send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
            // A failed send means the service closed or reset the connection, or this side shut it
            // down; the sender then stops quietly.
            if (n <= 0)
                return;
            at += static_cast<size_t>(n);
        }
    });
    // Caps each recv at 10 seconds, so a service that never answers ends the loop with -1 and this
    // function returns -1.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string in;
    char buf[4096];
    // Only the status line is needed, so reading stops at the first CRLF.
    while (in.find("\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        in.append(buf, static_cast<size_t>(n));
    }
    ::shutdown(fd, SHUT_RDWR);
    // The shutdown before this join closes both directions, so a send still under way fails
    // instead of the sender finishing the rest of the request.
    sender.join();
    ::close(fd);
    // For "HTTP/1.1 431 Request Header Fields Too Large", atoi starts at offset 9 and stops at the
    // space, giving 431; no answer or any other start gives -1.
    return in.starts_with("HTTP/1.1 ") ? std::atoi(in.c_str() + 9) : -1;
}

// Port 0 lets the system pick a free port, which is read back through service.port(). Four request
// threads keep the pool small enough for the tests to outnumber. The libsodium minimum
// password-hash limits keep logins cheap.
radirivo::service::ServiceOptions smallService(const TempDir &dir) {
    radirivo::service::ServiceOptions options;
    options.port = 0;
    options.dataDir = dir.path();
    options.threads = 4;
    options.hashCost = {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
    return options;
}

// A complete head that ends with its blank line; tests use it to check that the service still
// answers while slow clients hold connections.
const std::string kFree = "GET /info_Sugar/chkExist.asp?USER=someone HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

TEST(Connections, ClientsTricklingTheirHeadsHoldNoRequestThread) {
    TempDir dir;
    radirivo::service::Service service(smallService(dir));
    ASSERT_TRUE(service.start());
    // Three times as many as the service has request threads.
    Tricklers slow(service.port(), 12);
    // If any of the twelve failed to connect, the request threads would not be outnumbered three
    // to one.
    ASSERT_EQ(slow.connected(), 12);
    // The sleep gives the service time to accept all twelve connections and start reading their
    // heads before the free request is sent.
    std::this_thread::sleep_for(1s);

    const RawAnswer free = rawExchange(service.port(), kFree, 10000);
    // The tricklers stop on their own only after their 30-second limit, so ended() still false
    // means the answer came while all twelve were trickling.
    EXPECT_FALSE(slow.ended()) << "answered only once the slow clients had gone";
    EXPECT_EQ(free.status, 200);
    EXPECT_EQ(free.body, "帐号可用");
}

TEST(Connections, ClientsTricklingTheirBodiesHoldOnlyThreadsForBodies) {
    TempDir dir;
    radirivo::service::Service service(smallService(dir));
    ASSERT_TRUE(service.start());
    std::vector<int> slow;
    for (int i = 0; i < 12; ++i) {
        const int fd = connectTo(service.port());
        ASSERT_GE(fd, 0);
        // Each head is complete but announces a 100000-byte body of which only six bytes are sent,
        // so every connection waits in body reading rather than head reading.
        const std::string head = "POST /info_Sugar/f_UpdateTestData.asp HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                 "application/x-www-form-urlencoded\r\nContent-Length: 100000\r\n\r\nUSER=a";
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    std::this_thread::sleep_for(1s);
    const RawAnswer free = rawExchange(service.port(), kFree, 10000);
    EXPECT_EQ(free.status, 200);
    EXPECT_EQ(free.body, "帐号可用");
    for (int fd : slow)
        ::close(fd);
}

// The tricklers keep going for up to 20 seconds, so stop() returning before that is what the
// ended() check below shows.
TEST(Connections, StopDoesNotWaitForClientsTricklingTheirHeads) {
    TempDir dir;
    radirivo::service::Service service(smallService(dir));
    ASSERT_TRUE(service.start());
    Tricklers slow(service.port(), 12, 300ms, 20s);
    std::this_thread::sleep_for(1s);
    // Stop runs while all twelve heads are still open.
    service.stop();
    EXPECT_FALSE(slow.ended()) << "the stop waited until the slow clients gave up";
}

TEST(Connections, AHeadThatNeverEndsIsCutOff) {
    TempDir dir;
    auto options = smallService(dir);
    // A one-second budget for a whole head, so a byte every 200 ms cannot reset it by itself.
    options.requestHeadSeconds = 1;
    radirivo::service::Service service(options);
    ASSERT_TRUE(service.start());
    Tricklers slow(service.port(), 3, 200ms, 20s);
    // Polls up to 50 times, 100 ms apart, which gives about five seconds for all three connections
    // to be closed.
    for (int i = 0; i < 50 && slow.closedByService() < 3; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(slow.closedByService(), 3) << "a byte now and then must not keep a head open for ever";
    // The tricklers' own limit is 20 seconds, so the connections must have been closed by the
    // service and not because the tricklers stopped.
    EXPECT_FALSE(slow.ended());
}

TEST(Connections, AHeadPastTheLimitIsRefusedUnread) {
    TempDir dir;
    radirivo::service::Service service(smallService(dir));
    ASSERT_TRUE(service.start());
    struct Case {
        const char *what;
        std::string head;
    };
    // Every line is short and valid on its own, so only a limit on the head's total size can
    // refuse this case.
    std::string manyHeaders = "GET /info_Sugar/chkExist.asp?USER=a HTTP/1.1\r\nHost: x\r\n";
    // Each filler line is 44 bytes, so reaching 4u << 20 (4194304 bytes) takes about 95,000 lines.
    while (manyHeaders.size() < (4u << 20))
        manyHeaders += "X-Filler: 0123456789abcdef0123456789abcdef\r\n";
    const Case cases[] = {
        {"four MiB of short header lines", manyHeaders + "\r\n"},
        {"one header line of 64 KiB", "GET / HTTP/1.1\r\nX-Long: " + std::string(64 << 10, 'a') + "\r\n\r\n"},
        {"a request line of 64 KiB", "GET /" + std::string(64 << 10, 'a') + " HTTP/1.1\r\n\r\n"},
    };
    for (const Case &c : cases) {
        // The service may answer before reading the whole head, which statusWhileSending allows
        // for; either 431 or 414 is accepted for each case.
        const int status = statusWhileSending(service.port(), c.head);
        EXPECT_TRUE(status == 431 || status == 414) << c.what << ": " << status;
    }
    // The three refused heads must leave the service answering ordinary requests.
    const RawAnswer free = rawExchange(service.port(), kFree);
    EXPECT_EQ(free.body, "帐号可用");
}

TEST(Connections, RequestsSentTogetherAreAnsweredInOrder) {
    TempDir dir;
    radirivo::service::Service service(smallService(dir));
    ASSERT_TRUE(service.start());
    const int fd = connectTo(service.port());
    ASSERT_GE(fd, 0);
    // The first request keeps the connection open by default; the second asks for close, so the
    // service ends the stream after its answer and the read loop below stops at end of stream
    // instead of at the timeout.
    const std::string two =
        "GET /info_Sugar/chkExist.asp?USER=first HTTP/1.1\r\nHost: x\r\n\r\n"
        "GET /info_Sugar/f_GetInfo.asp?type=none HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(fd, two.data(), two.size(), MSG_NOSIGNAL), static_cast<ssize_t>(two.size()));
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string in;
    char buf[4096];
    // Reads until the service closes the stream or the 10-second timeout makes recv fail.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        in.append(buf, static_cast<size_t>(n));
    ::close(fd);
    const size_t first = in.find("帐号可用");
    // The first answer's status line sits at offset 0, so searching from 1 finds the status line
    // of the second answer.
    const size_t second = in.find("HTTP/1.1 200", 1);
    EXPECT_NE(first, std::string::npos) << in;
    EXPECT_NE(second, std::string::npos) << in;
    // The first answer's body coming before the second status line shows the answers were sent in
    // the order the requests were.
    EXPECT_LT(first, second) << in;
}

} // namespace
