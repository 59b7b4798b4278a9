// The service's endpoints: one named handler per path, found through one table.
#pragma once

#include "Text.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace radirivo::service {

class Service;

inline constexpr const char *kHtmlType = "text/html; charset=utf-8";

struct Reply {
    int status = 200;
    std::string body;
    const char *contentType = kHtmlType;
    std::string setCookie; // a Set-Cookie header's value, or empty
};

// An HTML page whose body text is `text`: a browser renders each line break as one.
std::string page(std::string_view text);
Reply textReply(std::string_view text, int status = 200);
// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path &file);
// A file of the data folder, or 404 when it cannot be read.
Reply fileReply(const std::filesystem::path &file, const char *contentType);

// A value the client got wrong; answered with 400 and the reason.
struct BadRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Byte limits of values, after decoding.
namespace limits {
inline constexpr size_t kName = 120;       // 30 Chinese characters as UTF-8, with room to spare
inline constexpr size_t kShort = 256;      // passwords, personal details, categories
inline constexpr size_t kText = 2048;      // addresses and titles
inline constexpr size_t kSeries = 1 << 20; // about 60,000 readings; a GET stops at 8 KiB, a POST does not
inline constexpr size_t kBody = 4 << 20;   // a form posted where a route takes one
} // namespace limits

// What a request tells besides its path, keys and cookie: where it comes from and, when a
// browser sends it, which page made it. The transport fills it in.
struct RequestContext {
    std::string peer;      // the address of the connection's other end, as text
    std::string host;      // the Host header
    std::string origin;    // the Origin header, or empty
    std::string fetchSite; // the Sec-Fetch-Site header, or empty
};

// Whether a browser says that another site's page made the request. The service's own
// pages are those whose origin has the host and port the request is addressed to (its
// Host header): behind a TLS-terminating proxy the scheme is not ours to see, and the
// proxy passes the client's Host on. A request without either header, as the desktop
// program sends, is no browser's and counts as the service's own.
bool isCrossSite(const RequestContext &context);

// One request as a handler sees it.
class Exchange {
public:
    Exchange(Service &owner, std::string_view lowerPath, const QueryParams &values, std::string sessionToken,
             const RequestContext &requestContext)
        : service(owner), path(lowerPath), context(requestContext), values_(values),
          sessionToken_(std::move(sessionToken)) {}

    // The value of a key; BadRequest when it is missing or longer than maxBytes.
    const std::string &need(std::string_view key, size_t maxBytes) const;
    const std::string &needNonEmpty(std::string_view key, size_t maxBytes) const;
    bool has(std::string_view key) const { return values_.find(key) != nullptr; }

    // The account of the live session the request carries, if any.
    const std::optional<std::string> &sessionAccount();
    // Whether the request carries a live session of exactly this account.
    bool actsFor(const std::string &account) { return sessionAccount() == account; }
    // The carried token's hash, or empty.
    std::string sessionTokenHash() const;

    Service &service;
    const std::string_view path; // in lower case
    const RequestContext &context;

private:
    const QueryParams &values_;
    const std::string sessionToken_;
    std::optional<std::optional<std::string>> sessionAccount_; // looked up once, when first asked
};

using Handler = Reply (*)(Exchange &);

struct Route {
    std::string_view path; // in lower case; '#' stands for one digit 0 to 7
    Handler handler;
    // Also takes its keys as a form-encoded POST body, besides the GET every path takes.
    bool takesPost = false;
    // Pays a slow password hash: served by request threads of its own.
    bool slow = false;
    // Set where the request changes what the service holds: the answer, with nothing
    // changed, to such a request made by another site's page (a browser sends the
    // session cookie with it, so the handler would act for the user).
    Handler refusal = nullptr;
};

// The route of a path already in lower case, or nullptr.
const Route *findRoute(std::string_view path);

// Version announcement, navigation page, advertisement pictures, management page.
Reply getVersion(Exchange &);
Reply navPage(Exchange &);
Reply adPicture(Exchange &);
Reply managementLogin(Exchange &);
// The management page as a request from another site gets it: no login, nothing shown.
Reply managementRefusal(Exchange &);

// Accounts and readings.
Reply checkLogin(Exchange &);
Reply checkNameFree(Exchange &);
Reply addUser(Exchange &);
Reply changePassword(Exchange &);
Reply updateTestData(Exchange &);

// Information feed, submission and categories.
Reply getInfo(Exchange &);
Reply submitArticle(Exchange &);
Reply modifyArticle(Exchange &);
Reply deleteArticle(Exchange &);
Reply addCategory(Exchange &);
Reply deleteCategory(Exchange &);

} // namespace radirivo::service
