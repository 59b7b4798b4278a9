// Starts a service on a free loopback port with a fresh data folder and a fresh
// database of either kind, and talks to it.
#pragma once

#include "Md5.h"
#include "PasswordHasher.h"
#include "Service.h"
#include "Sessions.h"
#include "Store.h"

#include <httplib.h>
#include <libpq-fe.h>
#include <sodium.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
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

enum class Backend { SQLite, PostgreSQL };

inline std::string backendName(const ::testing::TestParamInfo<Backend> &info) {
    return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

// The server the PostgreSQL cases use (scripts/with-postgres.sh starts one), or empty.
inline std::string postgresServer() {
    const char *url = std::getenv("RADIRIVO_TEST_POSTGRES");
    return url ? url : "";
}

using Rows = std::vector<std::vector<std::string>>;

// What one test keeps: a data folder and, for PostgreSQL, a schema of its own on the
// test server, dropped afterwards, so tests never see each other's rows.
class TestDatabase {
public:
    explicit TestDatabase(Backend backend) : backend_(backend) {
        if (backend_ != Backend::PostgreSQL)
            return;
        static std::atomic<int> counter{0};
        schema_ = "radirivo_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        execAdmin("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE; CREATE SCHEMA " + schema_);
        const std::string server = postgresServer();
        // The connections of this test's services carry its schema's name, so a test can find them.
        url_ = server + (server.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
               schema_ + "&application_name=" + schema_;
    }
    ~TestDatabase() {
        if (!schema_.empty())
            execAdmin("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    }
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    // Whether this backend can be tested here; why not otherwise.
    static bool available(Backend backend, std::string *why) {
        if (backend == Backend::SQLite || !postgresServer().empty())
            return true;
        *why = "no PostgreSQL server to test against: run the tests through scripts/with-postgres.sh, "
               "or set RADIRIVO_TEST_POSTGRES to a libpq address";
        return false;
    }

    Backend backend() const { return backend_; }
    const std::filesystem::path &dataDir() const { return dir_.path(); }
    // The --database value, or empty for SQLite in the data folder.
    const std::string &url() const { return url_; }
    // The name the connections of this test's services go by on the server (PostgreSQL).
    const std::string &schema() const { return schema_; }

    void configure(ServiceOptions &options) const {
        options.dataDir = dir_.path();
        options.database = url_;
    }
    std::vector<std::string> serviceArguments() const {
        std::vector<std::string> args = {"--data", dir_.path().string()};
        if (!url_.empty())
            args.insert(args.end(), {"--database", url_});
        return args;
    }
    std::unique_ptr<Store> openStore() const {
        if (url_.empty())
            return std::make_unique<Store>(dir_.path() / Service::kDatabaseName);
        return std::make_unique<Store>(openPostgresDatabase(url_));
    }

    // Runs statements straight on the database, as an operator would; the rows of the last.
    Rows query(const std::string &sql) const {
        Rows rows;
        if (backend_ == Backend::SQLite) {
            sqlite3 *db = nullptr;
            const auto file = dir_.path() / Service::kDatabaseName;
            EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
            char *err = nullptr;
            const int rc = sqlite3_exec(
                db, sql.c_str(),
                [](void *out, int n, char **values, char **) {
                    auto &row = static_cast<Rows *>(out)->emplace_back();
                    for (int i = 0; i < n; ++i)
                        row.push_back(values[i] ? values[i] : "NULL");
                    return 0;
                },
                &rows, &err);
            EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << "\n" << sql;
            sqlite3_free(err);
            sqlite3_close(db);
            return rows;
        }
        PGconn *conn = PQconnectdb(url_.c_str());
        PQsetNoticeProcessor(
            conn, [](void *, const char *) {}, nullptr); // "skipping" and the like
        PGresult *r = PQexec(conn, sql.c_str());
        const ExecStatusType status = PQresultStatus(r);
        EXPECT_TRUE(status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) << PQerrorMessage(conn) << sql;
        for (int i = 0; i < PQntuples(r); ++i) {
            auto &row = rows.emplace_back();
            for (int c = 0; c < PQnfields(r); ++c)
                row.push_back(PQgetisnull(r, i, c) ? "NULL" : PQgetvalue(r, i, c));
        }
        PQclear(r);
        PQfinish(conn);
        return rows;
    }

    // Every row of every table, to show that a request changed nothing.
    std::string snapshot() const {
        std::string out;
        for (const char *table : {"account", "session", "upload", "category", "article"}) {
            for (const auto &row : query(std::string("SELECT * FROM ") + table + " ORDER BY 1")) {
                for (const std::string &value : row)
                    out += value + "|";
                out += "\n";
            }
        }
        return out;
    }

private:
    void execAdmin(const std::string &sql) const {
        PGconn *conn = PQconnectdb(postgresServer().c_str());
        PQsetNoticeProcessor(
            conn, [](void *, const char *) {}, nullptr);
        PGresult *r = PQexec(conn, sql.c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            ADD_FAILURE() << "PostgreSQL: " << PQerrorMessage(conn);
        PQclear(r);
        PQfinish(conn);
    }

    Backend backend_;
    TempDir dir_;
    std::string schema_, url_;
};

// A test with a fresh database of one backend; skipped where that backend is missing,
// unless RADIRIVO_REQUIRE_POSTGRES asks for every backend (as CI does).
class DatabaseTest : public ::testing::Test {
protected:
    void useBackend(Backend backend) {
        std::string why;
        if (!TestDatabase::available(backend, &why)) {
            if (std::getenv("RADIRIVO_REQUIRE_POSTGRES"))
                FAIL() << why;
            GTEST_SKIP() << why;
        }
        db_ = std::make_unique<TestDatabase>(backend);
    }
    std::unique_ptr<TestDatabase> db_;
};

// A test run once on each backend.
class BackendTest : public DatabaseTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override { useBackend(GetParam()); }
};

// Runs a suite of BackendTest cases on SQLite and on PostgreSQL.
#define RADIRIVO_ON_BOTH_BACKENDS(suite)                                                                     \
    INSTANTIATE_TEST_SUITE_P(, suite,                                                                        \
                             ::testing::Values(::radirivo::service::testing::Backend::SQLite,                \
                                               ::radirivo::service::testing::Backend::PostgreSQL),           \
                             ::radirivo::service::testing::backendName)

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

// from: the loopback address the connection comes from (any of 127.0.0.0/8), as another
// client machine would.
inline RawAnswer rawExchange(int port, const std::string &request, int timeoutMs = 3000,
                             const char *from = "127.0.0.1") {
    RawAnswer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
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

// The registration query's keys in their order, with the optional ones blank.
inline Keys registrationKeys(const std::string &user, const std::string &pwdDigest) {
    return {{"USER", user},  {"PWD", pwdDigest}, {"Name", ""}, {"sex", "无"}, {"age", ""},
            {"country", ""}, {"addr", ""},       {"bl", ""},   {"phone", ""}, {"Email", ""}};
}

class ServiceFixture : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ServiceOptions options;
        options.port = 0;
        db_->configure(options);
        options.threads = 16;
        // The logic does not depend on the cost; the cheapest one keeps the suite quick.
        options.hashCost = {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
        options.clock = [this] { return session::now() + clockShift_.load(); };
        service_ = std::make_unique<Service>(options);
        std::string why;
        ASSERT_TRUE(service_->start(&why)) << why;
        client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
    }
    void TearDown() override {
        client_.reset();
        service_.reset();
    }

    // cookie: a "RADIRIVO_SESSION=..." pair as login() gives it, or empty; headers: more
    // headers to send, as a browser adds them.
    Answer get(const std::string &rawTarget, const std::string &cookie = {}, httplib::Headers headers = {}) {
        if (!cookie.empty())
            headers.emplace("Cookie", cookie);
        auto res = client_->Get(rawTarget.c_str(), headers);
        if (!res)
            return {-1, {}};
        return {res->status, bodyText(res->body)};
    }
    Answer get(const std::string &path, const Keys &keys, const std::string &cookie = {},
               httplib::Headers headers = {}) {
        return get(target(path, keys), cookie, std::move(headers));
    }
    // The keys as a form in the body, as the program posts a long upload.
    Answer post(const std::string &path, const Keys &keys, const std::string &cookie = {},
                const char *contentType = "application/x-www-form-urlencoded",
                httplib::Headers headers = {}) {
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

    // password in ASCII, whose GBK bytes are its own.
    void registerAccount(const std::string &user, const std::string &password) {
        ASSERT_EQ(get("/info_Sugar/_AddUser.asp", registrationKeys(user, md5Hex(password))).text,
                  "用户添加成功");
    }

    std::string snapshot() const { return db_->snapshot(); }

    // Moves the service's clock on, as time passing would.
    void passSeconds(long long seconds) { clockShift_ += seconds; }

    std::atomic<long long> clockShift_{0};
    std::unique_ptr<Service> service_;
    std::unique_ptr<httplib::Client> client_;
};

} // namespace radirivo::service::testing
