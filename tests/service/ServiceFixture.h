// Starts a service on a free loopback port with a fresh data folder, and talks to it.
#pragma once

#include "Md5.h"
#include "PasswordHasher.h"
#include "Service.h"

#include <httplib.h>
#include <sodium.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace radirivo::service::testing {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "radirivo-service-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string percentEncode(const std::string &value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

using Keys = std::vector<std::pair<std::string, std::string>>;

// path + "?" + key=value&..., values percent-encoded as UTF-8.
inline std::string target(const std::string &path, const Keys &keys) {
    std::string out = path;
    char sep = '?';
    for (const auto &[k, v] : keys) {
        out += sep + k + "=" + percentEncode(v);
        sep = '&';
    }
    return out;
}

inline std::vector<std::string> split(const std::string &text, const std::string &sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t pos = text.find(sep, start);
        out.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos)
            return out;
        start = pos + sep.size();
    }
}

// The body's text of a reply page: <br> as CR LF, entities decoded.
inline std::string bodyText(const std::string &html) {
    const size_t b = html.find("<body>");
    const size_t e = html.find("</body>");
    if (b == std::string::npos || e == std::string::npos)
        return html;
    std::string inner = html.substr(b + 6, e - b - 6);
    std::string out;
    for (size_t i = 0; i < inner.size(); ++i) {
        auto starts = [&](const char *s) { return inner.compare(i, std::strlen(s), s) == 0; };
        if (starts("<br>")) {
            out += "\r\n";
            i += 3;
        } else if (starts("&amp;")) {
            out += '&';
            i += 4;
        } else if (starts("&lt;")) {
            out += '<';
            i += 3;
        } else if (starts("&gt;")) {
            out += '>';
            i += 3;
        } else if (starts("&quot;")) {
            out += '"';
            i += 5;
        } else if (starts("&#39;")) {
            out += '\'';
            i += 4;
        } else {
            out += inner[i];
        }
    }
    return out;
}

struct Answer {
    int status = 0;
    std::string text;
};

// The answer to bytes written as they stand on a new connection: what a client that
// httplib::Client would never imitate (a body on a GET, a method of its own) gets.
struct RawAnswer {
    int status = -1;  // -1: no complete answer within the time limit
    std::string head; // status line and headers, header names as sent
    std::string body;
};

inline RawAnswer rawExchange(int port, const std::string &request, int timeoutMs = 3000) {
    RawAnswer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return answer;
    }
    std::string in;
    char buf[4096];
    size_t headEnd = std::string::npos, length = 0;
    while (headEnd == std::string::npos || in.size() < headEnd + 4 + length) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        in.append(buf, static_cast<size_t>(n));
        if (headEnd == std::string::npos && (headEnd = in.find("\r\n\r\n")) != std::string::npos) {
            const size_t cl = in.find("Content-Length: ");
            length = cl < headEnd ? std::stoul(in.substr(cl + 16)) : 0;
        }
    }
    ::close(fd);
    if (headEnd == std::string::npos || in.size() < headEnd + 4 + length)
        return answer;
    answer.head = in.substr(0, headEnd);
    answer.body = bodyText(in.substr(headEnd + 4, length));
    answer.status = std::stoi(in.substr(in.find(' ') + 1));
    return answer;
}

class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceOptions options;
        options.port = 0;
        options.dataDir = dir_.path();
        options.threads = 16;
        // The logic does not depend on the cost; the cheapest one keeps the suite quick.
        options.hashCost = {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
        service_ = std::make_unique<Service>(options);
        std::string why;
        ASSERT_TRUE(service_->start(&why)) << why;
        client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
    }
    void TearDown() override {
        client_.reset();
        service_.reset();
    }

    // cookie: a "RADIRIVO_SESSION=..." pair as login() gives it, or empty.
    Answer get(const std::string &rawTarget, const std::string &cookie = {}) {
        httplib::Headers headers;
        if (!cookie.empty())
            headers.emplace("Cookie", cookie);
        auto res = client_->Get(rawTarget.c_str(), headers);
        if (!res)
            return {-1, {}};
        return {res->status, bodyText(res->body)};
    }
    Answer get(const std::string &path, const Keys &keys, const std::string &cookie = {}) {
        return get(target(path, keys), cookie);
    }
    // The keys as a form in the body, as the program posts a long upload.
    Answer post(const std::string &path, const Keys &keys, const std::string &cookie = {},
                const char *contentType = "application/x-www-form-urlencoded") {
        httplib::Headers headers;
        if (!cookie.empty())
            headers.emplace("Cookie", cookie);
        const std::string form = target("", keys).substr(1);
        auto res = client_->Post(path.c_str(), headers, form, contentType);
        if (!res)
            return {-1, {}};
        return {res->status, bodyText(res->body)};
    }

    // Logs in; the session cookie to send back, or empty when the login failed.
    std::string login(const std::string &user, const std::string &password) {
        auto res =
            client_->Get(target("/info_Sugar/chklogin.asp", {{"USER", user}, {"PWD", password}}).c_str());
        if (!res || bodyText(res->body) != "登录成功！")
            return {};
        const std::string set = res->get_header_value("Set-Cookie");
        return set.substr(0, set.find(';'));
    }

    // The registration query's keys in their order, with the optional ones blank.
    static Keys registrationKeys(const std::string &user, const std::string &pwdDigest) {
        return {{"USER", user},  {"PWD", pwdDigest}, {"Name", ""}, {"sex", "无"}, {"age", ""},
                {"country", ""}, {"addr", ""},       {"bl", ""},   {"phone", ""}, {"Email", ""}};
    }

    // password in ASCII, whose GBK bytes are its own.
    void registerAccount(const std::string &user, const std::string &password) {
        ASSERT_EQ(get("/info_Sugar/_AddUser.asp", registrationKeys(user, md5Hex(password))).text,
                  "用户添加成功");
    }

    // Every row of every table, to show that a request changed nothing.
    std::string snapshot() const {
        sqlite3 *db = nullptr;
        const auto file = dir_.path() / Service::kDatabaseName;
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        std::string out;
        for (const char *table : {"account", "session", "upload", "category", "article"}) {
            const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY 1";
            sqlite3_exec(
                db, sql.c_str(),
                [](void *o, int n, char **values, char **) {
                    auto *s = static_cast<std::string *>(o);
                    for (int i = 0; i < n; ++i)
                        *s += std::string(values[i] ? values[i] : "NULL") + "|";
                    *s += "\n";
                    return 0;
                },
                &out, nullptr);
        }
        sqlite3_close(db);
        return out;
    }

    TempDir dir_;
    std::unique_ptr<Service> service_;
    std::unique_ptr<httplib::Client> client_;
};

} // namespace radirivo::service::testing
