/*
 * Provides two loopback HTTP servers and two helpers for tests. LocalService runs the real service
 * on a free port over a temporary data directory, with demo data seeded and every stamp fixed to
 * "1". ScriptedPageServer answers each path with a page a test has set, and it runs on its own
 * thread, recording every request. Its pages and records are shared with that thread under one
 * mutex. unusedPort returns a port with no listener, and waitUntil polls a condition while Qt
 * events run.
 */
#include "support/LoopbackServers.h"

#include "Announcement.h"
#include "Seed.h"
#include "Service.h"
#include "Sessions.h"
#include "Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

namespace radirivo::test {

LocalService::LocalService() {
    // mkdtemp replaces the XXXXXX in place, so afterwards tmpl holds the path of the created
    // directory.
    std::string tmpl = (std::filesystem::temp_directory_path() / "radirivo-app-service-XXXXXX").string();
    EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    service::ServiceOptions options;
    // Port 0 lets the service pick a free port, which baseUrl then reports.
    options.port = 0;
    options.dataDir = dir_;
    options.threads = 8;
    options.keepAliveSeconds = 1; // the client's idle connection would hold up each stop
    // The minimum hashing cost keeps account creation and login checks fast.
    options.hashCost = {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
    // Adds clockShift_ to the service's time. It is read atomically because service threads ask
    // for the time.
    options.clock = [this] { return service::session::now() + clockShift_.load(); };
    service_ = std::make_unique<service::Service>(options);
    service::seedDemoData(*service_, {});
    // Fixed stamps, so the tests know what the version reply announces.
    const auto file = std::filesystem::path(dir_) / service::Announcement::kFileName;
    auto announcement = service::Announcement::load(file);
    EXPECT_TRUE(announcement);
    if (announcement) {
        // Fixed stamps that SplashTest checks against.
        announcement->adStamps.fill("1");
        announcement->navStamp = "1";
        EXPECT_TRUE(announcement->save(file));
    }
    std::string why;
    EXPECT_TRUE(service_->start(&why)) << why;
}

LocalService::~LocalService() {
    // Stops the service before its data directory is removed.
    service_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

QString LocalService::baseUrl() const {
    return QString::fromStdString(service_->baseUrl());
}

void LocalService::addAccount(const QString &user, const QString &password) {
    // The stored hash is made from passwordDigest of the password, not from the raw text.
    const auto hash = service_->hasher().hash(service::passwordDigest(password.toStdString()));
    ASSERT_TRUE(hash);
    ASSERT_TRUE(service_->store().addAccount(user.toStdString(), *hash, {}));
}

void LocalService::announce(const QString &version) {
    // Rewrites only the version in the announcement file, so the next version request announces
    // it.
    const auto file = std::filesystem::path(dir_) / service::Announcement::kFileName;
    auto a = service::Announcement::load(file);
    ASSERT_TRUE(a);
    a->version = version.toStdString();
    ASSERT_TRUE(a->save(file));
}

ScriptedPageServer::ScriptedPageServer() : server_(std::make_unique<httplib::Server>()) {
    server_->set_keep_alive_timeout(1);
    // The request is recorded under the lock before the lookup, so requests for unknown paths are
    // recorded too. The page is copied so that the delay and the reply happen outside the lock.
    const auto serve = [this](const httplib::Request &req, httplib::Response &res) {
        Page page;
        {
            std::lock_guard lock(mutex_);
            received_.push_back({req.method, req.target, req.body, req.get_header_value("Content-Type"),
                                 req.get_header_value("Cookie")});
            const auto it = pages_.find(req.path);
            if (it == pages_.end()) {
                res.status = 404;
                return;
            }
            page = it->second;
        }
        if (page.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(page.delayMs));
        res.status = page.status;
        if (!page.cookie.empty())
            res.set_header("Set-Cookie", page.cookie);
        res.set_content(page.body, page.contentType.c_str());
    };
    server_->Get(".*", serve);
    server_->Post(".*", serve);
    // Binding before listening makes the port known as soon as the constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    EXPECT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits until the server is listening, so a first request is not refused.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedPageServer::~ScriptedPageServer() {
    server_->stop();
    thread_.join();
}

QString ScriptedPageServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void ScriptedPageServer::setPage(const std::string &path, const std::string &body, int status,
                                 const std::string &contentType, int delayMs) {
    std::lock_guard lock(mutex_);
    // setPage resets the cookie to empty, so setCookie must follow it.
    pages_[path] = {body, status, contentType, delayMs, {}};
}

void ScriptedPageServer::setCookie(const std::string &path, const std::string &cookie) {
    std::lock_guard lock(mutex_);
    pages_[path].cookie = cookie;
}

// Returns a copy taken under the lock.
std::vector<ScriptedPageServer::Received> ScriptedPageServer::received() {
    std::lock_guard lock(mutex_);
    return received_;
}

// The system picks a free loopback port for the bind. The socket is closed at once, so nothing
// listens there afterwards.
int unusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// Runs Qt events between checks, so replies that arrive on this thread get delivered. A final
// check reports a condition that became true exactly at the timeout.
bool waitUntil(const std::function<bool()> &cond, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return cond();
}

} // namespace radirivo::test
