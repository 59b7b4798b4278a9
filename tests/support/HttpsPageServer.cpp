/*
 * Runs an httplib HTTPS server on its own thread, bound to a free loopback port, answering every
 * GET from a path-keyed page map that a mutex guards. Tests add pages with setPage while the
 * thread serves them, and the destructor stops the server and joins the thread.
 */
#include "support/HttpsPageServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace radirivo::test {

HttpsPageServer::HttpsPageServer(const TestAuthority::ServerFiles &files)
    : server_(std::make_unique<httplib::SSLServer>(files.certificate.toLocal8Bit().constData(),
                                                   files.key.toLocal8Bit().constData())) {
    EXPECT_TRUE(server_->is_valid()) << "certificate or key not usable: " << files.certificate.toStdString();
    server_->set_keep_alive_timeout(1);
    server_->Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        // Counted before the lookup, so requests for unknown paths, answered with 404, count too.
        ++requests_;
        std::lock_guard lock(mutex_);
        const auto it = pages_.find(req.path);
        if (it == pages_.end()) {
            res.status = 404;
            return;
        }
        res.set_content(it->second.first, it->second.second.c_str());
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    EXPECT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Blocks until listening starts, so a test's first request cannot race the server thread.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsPageServer::~HttpsPageServer() {
    server_->stop();
    thread_.join();
}

QString HttpsPageServer::baseUrl(const QString &host) const {
    return QStringLiteral("https://%1:%2").arg(host).arg(port_);
}

void HttpsPageServer::setPage(const std::string &path, const std::string &body,
                              const std::string &contentType) {
    std::lock_guard lock(mutex_);
    pages_[path] = {body, contentType};
}

} // namespace radirivo::test
