#include "Routes.h"

#include "ReplyTexts.h"
#include "Service.h"
#include "Sessions.h"
#include "Store.h"

#include <array>
#include <fstream>
#include <sstream>

namespace radirivo::service {
namespace {

// A refusal that answers the text the action gives when it fails.
template <const char *const &text> Reply refuseWith(Exchange &) {
    return textReply(text);
}

// Paths compare without regard to case: the clients write "/info_Sugar/" and "/Info_Sugar/".
constexpr std::array kRoutes = {
    Route{"/info_sugar/f_getversion.asp", getVersion},
    Route{"/info_sugar/chklogin.asp", checkLogin, false, true},
    Route{"/info_sugar/chkexist.asp", checkNameFree},
    Route{"/info_sugar/_adduser.asp", addUser, false, true},
    Route{"/info_sugar/changepwd.asp", changePassword, false, true, refuseWith<reply::kLogInFirst>},
    // The long upload: past 2,000 bytes of URL the program posts the same keys as a form.
    Route{"/info_sugar/f_updatetestdata.asp", updateTestData, true, false, refuseWith<reply::kUploadFailed>},
    Route{"/info_sugar/f_getinfo.asp", getInfo},
    Route{"/info_sugar/f_submit.asp", submitArticle, false, false, refuseWith<reply::kLogInFirst>},
    Route{"/info_sugar/f_modifytype.asp", modifyArticle, false, false,
          refuseWith<reply::kNotFoundNotModified>},
    Route{"/info_sugar/f_del.asp", deleteArticle, false, false, refuseWith<reply::kNotFoundNotDeleted>},
    Route{"/info_sugar/f_addtype.asp", addCategory, false, false, refuseWith<reply::kCategoryNotAdded>},
    Route{"/info_sugar/f_deltype.asp", deleteCategory, false, false, refuseWith<reply::kCategoryNotDeleted>},
    Route{"/info_sugar/email/login.asp", managementLogin, false, true, managementRefusal},
    Route{"/nav.htm", navPage},
    Route{"/ad/ad_#.jpg", adPicture},
};

bool matches(std::string_view pattern, std::string_view path) {
    if (pattern.size() != path.size())
        return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const bool same = pattern[i] == '#' ? path[i] >= '0' && path[i] <= '7' : pattern[i] == path[i];
        if (!same)
            return false;
    }
    return true;
}

struct Authority {
    std::string host; // in lower case; an IPv6 address keeps its brackets
    std::string port; // digits; empty when not given
};

// "host", "host:port", "[v6]" or "[v6]:port"; nothing when it is none of these.
std::optional<Authority> parseAuthority(std::string_view text) {
    size_t hostEnd = text.rfind(':');
    if (!text.empty() && text.front() == '[') {
        const size_t bracket = text.find(']');
        if (bracket == std::string_view::npos)
            return std::nullopt;
        hostEnd = bracket + 1 < text.size() ? bracket + 1 : std::string_view::npos;
    }
    Authority a{asciiLower(text.substr(0, hostEnd)), {}};
    if (hostEnd != std::string_view::npos) {
        if (text[hostEnd] != ':')
            return std::nullopt;
        a.port = text.substr(hostEnd + 1);
    }
    if (a.host.empty() || a.host.find_first_of("/?#@ ") != std::string::npos ||
        a.port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return a;
}

} // namespace

bool isCrossSite(const RequestContext &context) {
    // "same-site" too: a page on another port, or a sibling host, is not the service's own
    // page, and no page of the service sends its requests from elsewhere.
    const std::string fetchSite = asciiLower(context.fetchSite);
    if (fetchSite == "cross-site" || fetchSite == "same-site")
        return true;
    if (context.origin.empty())
        return false;
    // "null" (a sandboxed page, a local file, a redirect across sites) and anything
    // that is not http(s)://authority is nobody's page we know.
    const std::string origin = asciiLower(context.origin);
    std::string_view rest = origin;
    std::string_view defaultPort;
    if (rest.starts_with("http://"))
        defaultPort = "80";
    else if (rest.starts_with("https://"))
        defaultPort = "443";
    else
        return true;
    rest.remove_prefix(rest.find("://") + 3);
    const auto from = parseAuthority(rest);
    const auto to = parseAuthority(context.host);
    if (!from || !to)
        return true;
    // The request's own scheme is the origin's, if the origin is ours: a port left out of
    // either side is that scheme's.
    const std::string_view fromPort = from->port.empty() ? defaultPort : std::string_view(from->port);
    const std::string_view toPort = to->port.empty() ? defaultPort : std::string_view(to->port);
    return from->host != to->host || fromPort != toPort;
}

const Route *findRoute(std::string_view path) {
    for (const Route &route : kRoutes) {
        if (matches(route.path, path))
            return &route;
    }
    return nullptr;
}

std::string page(std::string_view text) {
    // Line breaks become <br>, which a browser renders (and the program reads) as a line break.
    std::string body;
    size_t start = 0;
    while (true) {
        const size_t nl = text.find('\n', start);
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

Reply textReply(std::string_view text, int status) {
    return Reply{status, page(text)};
}

std::optional<std::string> readFile(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

Reply fileReply(const std::filesystem::path &file, const char *contentType) {
    auto content = readFile(file);
    if (!content)
        return textReply("404 找不到该页面", 404);
    return Reply{200, std::move(*content), contentType};
}

const std::string &Exchange::need(std::string_view key, size_t maxBytes) const {
    const std::string *v = values_.find(key);
    if (!v)
        throw BadRequest("缺少参数 " + std::string(key));
    if (v->size() > maxBytes)
        throw BadRequest("参数过长 " + std::string(key));
    return *v;
}

const std::optional<std::string> &Exchange::sessionAccount() {
    if (!sessionAccount_) {
        sessionAccount_.emplace();
        if (!sessionToken_.empty())
            *sessionAccount_ = service.store().sessionAccount(sessionTokenHash(), service.now());
    }
    return *sessionAccount_;
}

std::string Exchange::sessionTokenHash() const {
    return sessionToken_.empty() ? std::string() : session::tokenHash(sessionToken_);
}

const std::string &Exchange::needNonEmpty(std::string_view key, size_t maxBytes) const {
    const std::string &v = need(key, maxBytes);
    if (v.empty())
        throw BadRequest("参数为空 " + std::string(key));
    return v;
}

} // namespace radirivo::service
