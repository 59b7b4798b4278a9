#include "Service.h"

#include "Connections.h"
#include "ReplyTexts.h"
#include "Routes.h"
#include "Sessions.h"
#include "Store.h"
#include "Text.h"

#include <httplib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <sys/socket.h>

namespace radirivo::service {
namespace {

// httplib's parsing and routing, with the connections kept by Connections: httplib
// would give each connection a thread of its pool from accept to close, so that
// clients trickling their heads, or idle kept-alive ones, could hold every thread.
class HttpServer : public httplib::Server {
public:
    // cpp-httplib listens with a backlog of 5, so a burst of new connections loses
    // SYNs and waits a second for the retransmit. Listening again widens the queue.
    void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
    // One request from a connection whose head has arrived; false when it must close.
    bool serveOne(httplib::Stream &stream, bool lastOnConnection) {
        bool closed = false;
        return process_request(stream, lastOnConnection, closed, nullptr) && !closed;
    }
    Connections *connections = nullptr;

private:
    // Called on the listening thread for each accepted socket (see InlineQueue).
    bool process_and_close_socket(socket_t sock) override {
        connections->adopt(sock);
        return true;
    }
};

// Runs each accepted socket's task at once on the listening thread: the task only
// hands the socket to Connections.
class InlineQueue : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

// The query of a request, without '?'.
std::string_view rawQuery(const httplib::Request &req) {
    const size_t q = req.target.find('?');
    return q == std::string::npos ? std::string_view() : std::string_view(req.target).substr(q + 1);
}

// Where a request's keys and values are: the query of a GET, the body of a POST.
std::string_view rawKeys(const httplib::Request &req) {
    return req.method == "POST" ? std::string_view(req.body) : rawQuery(req);
}

// Why a POST's keys cannot be read, or nothing. A POST carries them as a form and
// only there, so there is never a question of which of two values counts.
std::optional<std::string> postProblem(const httplib::Request &req) {
    const std::string type = asciiLower(req.get_header_value("Content-Type"));
    if (type != "application/x-www-form-urlencoded" &&
        !type.starts_with("application/x-www-form-urlencoded;"))
        return "POST 的内容须为 application/x-www-form-urlencoded";
    if (!rawQuery(req).empty())
        return "POST 的参数须全部在请求内容中";
    return std::nullopt;
}

// "?USER&PWD" for a query: the keys in their order, never a value, since values hold
// passwords and readings. A key that is not one of the protocol's is shown as "*":
// a password holding '&' sent unescaped would otherwise leave its tail in the log.
std::string keysForLog(std::string_view query) {
    static constexpr std::string_view kKnown[] = {"user",  "pwd",     "name",           "sex",
                                                  "age",   "country", "addr",           "bl",
                                                  "phone", "email",   "beforeatevalue", "aftereatevalue",
                                                  "type",  "url",     "title"};
    std::string out;
    for (const std::string_view pair : splitNonEmpty(query, '&')) {
        const auto key = percentDecode(pair.substr(0, pair.find('=')));
        const bool known =
            key && std::find(std::begin(kKnown), std::end(kKnown), asciiLower(*key)) != std::end(kKnown);
        out += out.empty() ? "?" : "&";
        out += known ? *key : "*";
    }
    return out;
}

void refuse(const httplib::Request &req, httplib::Response &res, int status, std::string_view text) {
    res.status = status;
    res.set_content(page(text), kHtmlType);
    // A body announced with the request stays unread: asking the client to close keeps
    // it from being taken for the next request on the connection.
    if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
        const_cast<httplib::Request &>(req).set_header("Connection", "close");
}

// Decides from the request line and headers alone, before any body is read, whether a
// request may go on: GET and HEAD anywhere without a body, POST only where a route
// takes a form, and its body no longer than limits::kBody.
bool admit(const httplib::Request &req, httplib::Response &res) {
    const Route *route = findRoute(asciiLower(req.path));
    if (!route) {
        refuse(req, res, 404, "404 找不到该页面");
        return false;
    }
    const bool post = req.method == "POST";
    if (req.method != "GET" && req.method != "HEAD" && !(post && route->takesPost)) {
        res.set_header("Allow", route->takesPost ? "GET, HEAD, POST" : "GET, HEAD");
        refuse(req, res, 405, "405 不允许使用该方法");
        return false;
    }
    const std::string length = req.get_header_value("Content-Length");
    // httplib would inflate a compressed body past any limit set on what was sent.
    if (req.has_header("Content-Encoding")) {
        refuse(req, res, 415, "415 不接受压缩的请求内容");
        return false;
    }
    if (!post) {
        if (req.has_header("Transfer-Encoding") || !(length.empty() || length == "0")) {
            refuse(req, res, 413, "413 该页面不接受请求内容");
            return false;
        }
        return true;
    }
    if (req.has_header("Transfer-Encoding") || length.empty() ||
        length.find_first_not_of("0123456789") != std::string::npos) {
        refuse(req, res, 411, "411 请求内容须注明长度");
        return false;
    }
    if (length.size() > 9 || std::stoul(length) > limits::kBody) {
        refuse(req, res, 413, "413 请求内容过大");
        return false;
    }
    return true;
}

} // namespace

bool isLoopbackAddress(std::string_view address) {
    if (asciiLower(address) == "localhost")
        return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, std::string(address).c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, std::string(address).c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

Service::Service(ServiceOptions options)
    : options_(std::move(options)),
      hasher_(options_.hashCost,
              options_.hashSlots ? options_.hashSlots : std::max(1u, std::thread::hardware_concurrency()),
              options_.hashSlotWait),
      loginThrottle_(options_.wrongLoginsPerAddress, options_.wrongLoginWindowSeconds) {
    if (options_.dataDir.empty())
        throw std::runtime_error("no data folder given");
    std::filesystem::create_directories(options_.dataDir);
    if (options_.database.empty())
        store_ = std::make_unique<Store>(options_.dataDir / kDatabaseName);
    else if (isPostgresUrl(options_.database))
        store_ =
            std::make_unique<Store>(openPostgresDatabase(options_.database), options_.databaseConnections);
    else
        throw std::runtime_error("the database must be a postgresql:// address");
}

Service::~Service() {
    stop();
}

bool Service::setManagerPassword(std::string_view clearPassword) {
    const auto hash = hasher_.hash(passwordDigest(clearPassword));
    if (!hash)
        return false;
    return store_->setPasswordHash(kManagerAccount, *hash) || store_->addAccount(kManagerAccount, *hash, {});
}

long long Service::now() const {
    return options_.clock ? options_.clock() : session::now();
}

std::string Service::baseUrl() const {
    return "http://" + options_.bind + ":" + std::to_string(port_);
}

bool Service::start(std::string *why) {
    auto server = std::make_unique<HttpServer>();
    ConnectionLimits limits;
    limits.idle = std::chrono::seconds(options_.keepAliveSeconds);
    limits.head = std::chrono::seconds(options_.requestHeadSeconds);
    const unsigned threads = std::max(1u, options_.threads);
    // Three lanes: ordinary requests; those that pay a password hash; those that send a
    // body, which a client can send as slowly as it likes.
    connections_ = std::make_unique<Connections>(
        limits, std::vector<unsigned>{threads, std::max(2u, threads / 2), std::max(2u, threads / 8)},
        [server = server.get()](httplib::Stream &stream, bool last) {
            return server->serveOne(stream, last);
        },
        [](std::string_view method, std::string_view lowerPath) -> size_t {
            if (method == "POST")
                return 2;
            const Route *route = findRoute(lowerPath);
            return route && route->slow ? 1 : 0;
        });
    server->connections = connections_.get();
    server_ = std::move(server);
    server_->new_task_queue = [] { return new InlineQueue; };
    server_->set_keep_alive_max_count(1000);
    server_->set_keep_alive_timeout(options_.keepAliveSeconds);
    server_->set_tcp_nodelay(true);
    server_->set_payload_max_length(limits::kBody);
    server_->set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
        return admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                               : httplib::Server::HandlerResponse::Handled;
    });
    server_->Get(".*", [this](const httplib::Request &req, httplib::Response &res) { handle(req, res); });
    // The form is read here rather than by httplib, which refuses any form past 8 KiB.
    // It goes into the request's own body (the request is httplib's, handed over as
    // const) so that handle() and the log find it where a body belongs.
    server_->Post(".*", [this](const httplib::Request &req, httplib::Response &res,
                               const httplib::ContentReader &read) {
        std::string &body = const_cast<httplib::Request &>(req).body;
        read([&body](const char *data, size_t length) {
            body.append(data, length);
            return body.size() <= limits::kBody;
        });
        handle(req, res);
    });
    server_->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            const char *text = res.status == 404   ? "404 找不到该页面"
                               : res.status == 413 ? "413 请求内容过大"
                               : res.status == 414 ? "414 请求过长"
                               : res.status == 415 ? "415 不支持该内容类型"
                                                   : "请求无效";
            res.set_content(page(text), "text/html; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }));
    server_->set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        res.status = 500;
        res.set_content(page(reply::kServerError), "text/html; charset=utf-8");
    });
    if (options_.accessLog) {
        server_->set_logger([](const httplib::Request &req, const httplib::Response &res) {
            const std::string line = req.method + " " + req.path + keysForLog(rawKeys(req)) + " " +
                                     std::to_string(res.status) + "\n";
            std::fputs(line.c_str(), stderr);
        });
    }
    if (options_.port == 0) {
        port_ = server_->bind_to_any_port(options_.bind);
        if (port_ <= 0) {
            if (why)
                *why = "cannot bind " + options_.bind;
            return false;
        }
    } else {
        if (!server_->bind_to_port(options_.bind, options_.port)) {
            if (why)
                *why = "cannot bind " + options_.bind + ":" + std::to_string(options_.port);
            return false;
        }
        port_ = options_.port;
    }
    static_cast<HttpServer &>(*server_).widenBacklog();
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that has entered its accept loop.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void Service::stop() {
    if (server_)
        server_->stop();
    if (listener_.joinable())
        listener_.join();
    if (connections_)
        connections_->stop();
}

void Service::handle(const httplib::Request &req, httplib::Response &res) {
    const std::string path = asciiLower(req.path);
    const Route *route = findRoute(path); // admitted, so there is one
    Reply reply;
    std::string why;
    const auto problem = req.method == "POST" ? postProblem(req) : std::nullopt;
    const auto query = problem ? std::nullopt : QueryParams::parse(rawKeys(req), &why);
    if (problem) {
        reply = textReply(*problem, 400);
    } else if (!query) {
        reply = textReply("请求参数无效：" + why, 400);
    } else {
        const RequestContext context{req.remote_addr, req.get_header_value("Host"),
                                     req.get_header_value("Origin"), req.get_header_value("Sec-Fetch-Site")};
        Exchange exchange(*this, path, *query, session::tokenFromCookies(req.get_header_value("Cookie")),
                          context);
        try {
            reply =
                route->refusal && isCrossSite(context) ? route->refusal(exchange) : route->handler(exchange);
        } catch (const BadRequest &e) {
            reply = textReply(e.what(), 400);
        } catch (const std::exception &e) {
            std::cerr << "radirivo-service: " << req.path << ": " << e.what() << "\n";
            reply = textReply(reply::kServerError, 500);
        }
    }
    res.status = reply.status;
    if (!reply.setCookie.empty())
        res.set_header("Set-Cookie", reply.setCookie);
    res.set_content(std::move(reply.body), reply.contentType);
}

} // namespace radirivo::service
