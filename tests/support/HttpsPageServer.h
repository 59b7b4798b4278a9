#pragma once

#include "support/TestAuthority.h"

#include <QString>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}

namespace radirivo::test {

// Serves fixed pages over HTTPS on a free loopback port, with a certificate a
// test chose, and counts the requests that reached it through the handshake.
class HttpsPageServer {
public:
    explicit HttpsPageServer(const TestAuthority::ServerFiles &files);
    ~HttpsPageServer();
    HttpsPageServer(const HttpsPageServer &) = delete;
    HttpsPageServer &operator=(const HttpsPageServer &) = delete;

    int port() const { return port_; }
    // "https://HOST:PORT"
    QString baseUrl(const QString &host = QStringLiteral("127.0.0.1")) const;
    void setPage(const std::string &path, const std::string &body,
                 const std::string &contentType = "text/html; charset=utf-8");
    int requests() const { return requests_; }

private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, std::pair<std::string, std::string>> pages_;
    std::atomic<int> requests_{0};
};

} // namespace radirivo::test
