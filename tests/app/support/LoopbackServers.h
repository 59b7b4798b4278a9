#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}
namespace radirivo::service {
class Service;
}

namespace radirivo::test {

// The real web service on a free loopback port, with a fresh data folder holding
// the demonstration content (account "demo", password "demo123").
class LocalService {
public:
    LocalService();
    ~LocalService();
    QString baseUrl() const;
    service::Service &service() { return *service_; }
    // Registers an account the way the registration window does (MD5 of the password).
    void addAccount(const QString &user, const QString &password);
    // Replaces the announced version.
    void announce(const QString &version);
    // Moves the service's clock on (or back), as the program's clock of a test moves.
    void passSeconds(long long seconds) { clockShift_ += seconds; }

private:
    std::string dir_;
    std::atomic<long long> clockShift_{0};
    std::unique_ptr<service::Service> service_;
};

// Serves pages whose bytes a test chooses, to show how the channel reads them,
// and keeps what each request carried.
class ScriptedPageServer {
public:
    struct Received {
        std::string method, target, body, contentType, cookie;
    };

    ScriptedPageServer();
    ~ScriptedPageServer();
    QString baseUrl() const;
    void setPage(const std::string &path, const std::string &body, int status = 200,
                 const std::string &contentType = "text/html; charset=utf-8", int delayMs = 0);
    // The page at path also sets this cookie (a Set-Cookie header's value).
    void setCookie(const std::string &path, const std::string &cookie);
    std::vector<Received> received();

private:
    struct Page {
        std::string body;
        int status;
        std::string contentType;
        int delayMs;
        std::string cookie;
    };
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, Page> pages_;
    std::vector<Received> received_;
};

// A loopback port on which nothing listens.
int unusedPort();

// Runs the event loop until cond holds or timeoutMs has passed; returns cond().
bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 5000);

} // namespace radirivo::test
