#include "Service.h"

#include "Announcement.h"
#include "Md5.h"
#include "Store.h"
#include "Text.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>

namespace radirivo::service {
namespace {

// Reply texts the desktop program compares for equality; they must stay byte for byte.
namespace reply {
constexpr const char *kVersionStart = "版本号读取成功";
constexpr const char *kVersionEnd = "版本号读取结束";
constexpr const char *kLoginOk = "登录成功！";
constexpr const char *kNoSuchUser = "当前用户不存在";
constexpr const char *kNameFree = "帐号可用";
constexpr const char *kNameTaken = "帐号已经被占用";
constexpr const char *kUserAdded = "用户添加成功";
constexpr const char *kPasswordChanged = "密码修改成功";
constexpr const char *kUploadOk = "同步成功！";
constexpr const char *kUploadFailed = "发生错误，请稍后重试";
constexpr const char *kInfoStart = "开始读取资讯信息";
constexpr const char *kInfoEnd = "读取资讯信息成功！";
constexpr const char *kUrlTaken = "当前URL已经存在，不能重复提交";
constexpr const char *kSubmitted = "提交成功！";
constexpr const char *kDeleted = "删除成功！";
constexpr const char *kModified = "记录修改成功！";
constexpr const char *kNotFoundNotModified = "没有找到当前记录，修改失败";
// Texts of our own for outcomes the program has no fixed text for; it shows them
// only where its request page is visible.
constexpr const char *kNotFoundNotDeleted = "没有找到当前记录，删除失败";
constexpr const char *kNoSuchCategory = "类别不存在";
constexpr const char *kCategoryAdded = "类别添加成功";
constexpr const char *kCategoryExists = "类别已经存在";
constexpr const char *kCategoryDeleted = "类别删除成功";
constexpr const char *kCategoryInUse = "当前类别下面有文章，不能删除类别";
constexpr const char *kServerError = kUploadFailed; // the same words, for any failure
} // namespace reply

// Byte limits of query values; the request line itself is limited by the HTTP layer.
constexpr size_t kNameMax = 120;       // 30 Chinese characters as UTF-8, with room to spare
constexpr size_t kShortMax = 256;      // passwords, personal details, categories
constexpr size_t kTextMax = 2048;      // addresses and titles
constexpr size_t kSeriesMax = 6000;    // the 8 KiB request line keeps both series below this anyway
constexpr int kArticlesPerReply = 100; // the program lists at most 100 per category

// The public account's names; nobody can log in under them, so they cannot be registered.
bool isReservedName(const std::string &user) {
    return asciiLower(user) == "temp" || user == "公用帐号";
}

struct BadRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Reply {
    int status = 200;
    std::string text;
};

std::string page(std::string_view text) {
    // Line breaks become <br>, which a browser renders (and the program reads) as a line break.
    std::string body;
    size_t start = 0;
    while (true) {
        size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? text.npos : nl - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        body += htmlEscape(line);
        if (nl == std::string_view::npos)
            break;
        body += "<br>";
        start = nl + 1;
    }
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>radirivo</title></head><body>" +
           body + "</body></html>\n";
}

class Params {
public:
    explicit Params(const QueryParams &q) : q_(q) {}
    const std::string &need(std::string_view key, size_t maxBytes) const {
        const std::string *v = q_.find(key);
        if (!v)
            throw BadRequest("缺少参数 " + std::string(key));
        if (v->size() > maxBytes)
            throw BadRequest("参数过长 " + std::string(key));
        return *v;
    }
    const std::string &needNonEmpty(std::string_view key, size_t maxBytes) const {
        const std::string &v = need(key, maxBytes);
        if (v.empty())
            throw BadRequest("参数为空 " + std::string(key));
        return v;
    }

private:
    const QueryParams &q_;
};

// Commas separate the fields of an article line and CR LF separates the lines, so
// neither may reach the reply inside a value.
std::string feedText(const std::string &value) {
    std::string out;
    for (char c : value) {
        if (c == ',')
            out += "，";
        else if (c == '\r' || c == '\n')
            out += ' ';
        else
            out += c;
    }
    return out;
}
std::string feedUrl(const std::string &value) {
    std::string out;
    for (char c : value) {
        if (c == ',')
            out += "%2C";
        else if (c != '\r' && c != '\n')
            out += c;
    }
    return out;
}

bool isLowerHex32(const std::string &s) {
    if (s.size() != 32)
        return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::optional<std::string> readFile(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const char *kManagementPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>后台管理登录</title></head>
<body><h3>血糖监测平台 后台管理</h3>
<form method="get" action="/info_sugar/Email/login.asp">
<label>用户名 <input name="USER" maxlength="30"></label><br>
<label>密码 <input name="PWD" type="password" maxlength="16"></label><br>
<input type="submit" value="登录">
</form></body></html>
)";

// cpp-httplib listens with a backlog of 5, so a burst of new connections loses SYNs
// and waits a second for the retransmit. Listening again widens the queue.
class HttpServer : public httplib::Server {
public:
    void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

} // namespace

Service::Service(ServiceOptions options)
    : options_(std::move(options)),
      hasher_(options_.hashCost, std::max(1u, std::thread::hardware_concurrency())) {
    if (options_.dataDir.empty())
        throw std::runtime_error("no data folder given");
    std::filesystem::create_directories(options_.dataDir);
    store_ = std::make_unique<Store>(options_.dataDir / kDatabaseName);
}

Service::~Service() {
    stop();
}

std::string Service::baseUrl() const {
    return "http://" + options_.bind + ":" + std::to_string(port_);
}

bool Service::start(std::string *why) {
    server_ = std::make_unique<HttpServer>();
    const unsigned threads = std::max(1u, options_.threads);
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_->set_keep_alive_max_count(1000);
    server_->set_keep_alive_timeout(options_.keepAliveSeconds);
    server_->set_tcp_nodelay(true);
    server_->Get(".*", [this](const httplib::Request &req, httplib::Response &res) { handle(req, res); });
    server_->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            const char *text = res.status == 404   ? "404 找不到该页面"
                               : res.status == 414 ? "414 请求过长"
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
            std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.target.c_str(), res.status);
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
}

void Service::handle(const httplib::Request &req, httplib::Response &res) {
    const std::string path = asciiLower(req.path);
    const size_t q = req.target.find('?');
    const std::string_view rawQuery =
        q == std::string::npos ? std::string_view() : std::string_view(req.target).substr(q + 1);

    auto send = [&res](const Reply &r) {
        res.status = r.status;
        res.set_content(page(r.text), "text/html; charset=utf-8");
    };
    auto sendFile = [&res](const std::filesystem::path &file, const char *type) {
        auto content = readFile(file);
        if (!content) {
            res.status = 404;
            return;
        }
        res.set_content(std::move(*content), type);
    };

    // Static content first: these paths take no query.
    if (path == "/nav.htm") {
        sendFile(navPage(options_.dataDir), "text/html; charset=utf-8");
        return;
    }
    if (path.size() == std::string_view("/ad/ad_0.jpg").size() && path.starts_with("/ad/ad_") &&
        path.ends_with(".jpg") && path[7] >= '0' && path[7] <= '7') {
        sendFile(adPicture(options_.dataDir, path[7] - '0'), "image/jpeg");
        return;
    }
    if (path == "/info_sugar/email/login.asp") {
        res.set_content(kManagementPage, "text/html; charset=utf-8");
        return;
    }

    using Handler = Reply (*)(Service &, const Params &);
    static const char *const kPrefix = "/info_sugar/";
    if (!path.starts_with(kPrefix)) {
        res.status = 404;
        return;
    }
    const std::string endpoint = path.substr(std::string_view(kPrefix).size());

    static const std::map<std::string, Handler, std::less<>> endpoints = {
        {"f_getversion.asp",
         [](Service &s, const Params &) -> Reply {
             std::string why;
             const auto a = Announcement::load(s.dataDir() / Announcement::kFileName, &why);
             if (!a) {
                 std::cerr << "radirivo-service: announcement unusable: " << why << "\n";
                 return Reply{503, "版本信息暂不可用"};
             }
             return Reply{200, std::string(reply::kVersionStart) + a->payload() + reply::kVersionEnd};
         }},
        {"chklogin.asp",
         [](Service &s, const Params &p) -> Reply {
             const std::string &user = p.need("USER", kNameMax);
             const std::string &pwd = p.need("PWD", kShortMax);
             // Accounts keep the MD5 digest the registration sent; the login sends the clear text.
             const std::string digest = md5Hex(pwd);
             const auto stored = s.store().passwordHash(user);
             if (!stored) {
                 s.hasher().verifyAgainstNothing(digest);
                 return Reply{200, reply::kNoSuchUser};
             }
             return Reply{200, s.hasher().verify(*stored, digest) ? reply::kLoginOk : reply::kNoSuchUser};
         }},
        {"chkexist.asp",
         [](Service &s, const Params &p) -> Reply {
             const std::string &user = p.needNonEmpty("USER", kNameMax);
             const bool taken = isReservedName(user) || s.store().accountExists(user);
             return Reply{200, taken ? reply::kNameTaken : reply::kNameFree};
         }},
        {"_adduser.asp",
         [](Service &s, const Params &p) -> Reply {
             const std::string &user = p.needNonEmpty("USER", kNameMax);
             const std::string &digest = p.need("PWD", kShortMax);
             if (!isLowerHex32(digest))
                 throw BadRequest("密码格式无效");
             AccountDetails d{p.need("Name", kShortMax),  p.need("sex", kShortMax),
                              p.need("age", kShortMax),   p.need("country", kShortMax),
                              p.need("addr", kShortMax),  p.need("bl", kShortMax),
                              p.need("phone", kShortMax), p.need("Email", kShortMax)};
             if (isReservedName(user) || s.store().accountExists(user))
                 return Reply{200, reply::kNameTaken};
             const auto hash = s.hasher().hash(digest);
             if (!hash)
                 return Reply{503, reply::kServerError};
             // Two registrations of one name may race past the check; the key decides.
             return Reply{200, s.store().addAccount(user, *hash, d) ? reply::kUserAdded : reply::kNameTaken};
         }},
        {"changepwd.asp",
         [](Service &s, const Params &p) -> Reply {
             const std::string &user = p.need("USER", kNameMax);
             const std::string &pwd = p.needNonEmpty("PWD", kShortMax);
             if (!s.store().accountExists(user))
                 return Reply{200, reply::kNoSuchUser};
             const auto hash = s.hasher().hash(md5Hex(pwd));
             if (!hash)
                 return Reply{503, reply::kServerError};
             return Reply{200, s.store().setPasswordHash(user, *hash) ? reply::kPasswordChanged
                                                                      : reply::kNoSuchUser};
         }},
        {"f_updatetestdata.asp",
         [](Service &s, const Params &p) -> Reply {
             const std::string &user = p.need("USER", kNameMax);
             const std::string &fasting = p.need("beforEateValue", kSeriesMax);
             const std::string &postMeal = p.need("afterEateValue", kSeriesMax);
             return Reply{200, s.store().saveUpload(user, fasting, postMeal) ? reply::kUploadOk
                                                                             : reply::kUploadFailed};
         }},
        {"f_getinfo.asp",
         [](Service &s, const Params &p) -> Reply {
             const std::string &type = p.need("type", kShortMax);
             std::string text = std::string(reply::kInfoStart) + "\r\n";
             for (const Article &a : s.store().newestArticles(type, kArticlesPerReply)) {
                 text += std::to_string(a.id) + "," + feedText(a.title) + "," + feedUrl(a.url) + "," +
                         feedText(a.content) + "," + feedText(a.type) + "," + feedText(a.note) + "," +
                         feedText(a.insertTime) + "," + feedText(a.user) + "\r\n";
             }
             text += reply::kInfoEnd;
             return Reply{200, text};
         }},
        {"f_submit.asp",
         [](Service &s, const Params &p) -> Reply {
             Article a;
             a.url = p.needNonEmpty("URL", kTextMax);
             a.title = feedText(p.need("Title", kTextMax));
             a.user = p.need("User", kNameMax);
             a.type = p.need("type", kShortMax);
             switch (s.store().addArticle(a)) {
             case Store::AddArticle::Added:
                 return Reply{200, reply::kSubmitted};
             case Store::AddArticle::UrlTaken:
                 return Reply{200, reply::kUrlTaken};
             case Store::AddArticle::NoSuchCategory:
                 break;
             }
             return Reply{200, reply::kNoSuchCategory};
         }},
        {"f_modifytype.asp",
         [](Service &s, const Params &p) -> Reply {
             const std::string &type = p.need("type", kShortMax);
             const std::string &url = p.need("URL", kTextMax);
             const std::string title = feedText(p.need("TITLE", kTextMax));
             switch (s.store().modifyArticle(url, type, title)) {
             case Store::ChangeArticle::Done:
                 return Reply{200, reply::kModified};
             case Store::ChangeArticle::NotFound:
                 return Reply{200, reply::kNotFoundNotModified};
             case Store::ChangeArticle::NoSuchCategory:
                 break;
             }
             return Reply{200, reply::kNoSuchCategory};
         }},
        {"f_del.asp",
         [](Service &s, const Params &p) -> Reply {
             const std::string &url = p.need("URL", kTextMax);
             return Reply{200, s.store().deleteArticle(url) ? reply::kDeleted : reply::kNotFoundNotDeleted};
         }},
        {"f_addtype.asp",
         [](Service &s, const Params &p) -> Reply {
             const std::string &type = p.needNonEmpty("type", kShortMax);
             if (type.find(',') != std::string::npos || type.find('\n') != std::string::npos ||
                 type.find('\r') != std::string::npos)
                 throw BadRequest("类别名称含有无效字符");
             return Reply{200, s.store().addCategory(type) ? reply::kCategoryAdded : reply::kCategoryExists};
         }},
        {"f_deltype.asp",
         [](Service &s, const Params &p) -> Reply {
             const std::string &type = p.need("type", kShortMax);
             switch (s.store().deleteCategory(type)) {
             case Store::DeleteCategory::Deleted:
                 return Reply{200, reply::kCategoryDeleted};
             case Store::DeleteCategory::HasArticles:
                 return Reply{200, reply::kCategoryInUse};
             case Store::DeleteCategory::NotFound:
                 break;
             }
             return Reply{200, reply::kNoSuchCategory};
         }},
    };

    const auto it = endpoints.find(endpoint);
    if (it == endpoints.end()) {
        res.status = 404;
        return;
    }
    std::string why;
    const auto query = QueryParams::parse(rawQuery, &why);
    if (!query) {
        send({400, "请求参数无效：" + why});
        return;
    }
    try {
        send(it->second(*this, Params(*query)));
    } catch (const BadRequest &e) {
        send({400, e.what()});
    } catch (const std::exception &e) {
        std::cerr << "radirivo-service: " << req.path << ": " << e.what() << "\n";
        send({500, reply::kServerError});
    }
}

} // namespace radirivo::service
