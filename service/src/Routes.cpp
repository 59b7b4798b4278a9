#include "Routes.h"

#include "Service.h"
#include "Sessions.h"
#include "Store.h"

#include <array>
#include <fstream>
#include <sstream>

namespace radirivo::service {
namespace {

// Paths compare without regard to case: the clients write "/info_Sugar/" and "/Info_Sugar/".
constexpr std::array kRoutes = {
    Route{"/info_sugar/f_getversion.asp", getVersion},
    Route{"/info_sugar/chklogin.asp", checkLogin},
    Route{"/info_sugar/chkexist.asp", checkNameFree},
    Route{"/info_sugar/_adduser.asp", addUser},
    Route{"/info_sugar/changepwd.asp", changePassword},
    // The long upload: past 2,000 bytes of URL the program posts the same keys as a form.
    Route{"/info_sugar/f_updatetestdata.asp", updateTestData, true},
    Route{"/info_sugar/f_getinfo.asp", getInfo},
    Route{"/info_sugar/f_submit.asp", submitArticle},
    Route{"/info_sugar/f_modifytype.asp", modifyArticle},
    Route{"/info_sugar/f_del.asp", deleteArticle},
    Route{"/info_sugar/f_addtype.asp", addCategory},
    Route{"/info_sugar/f_deltype.asp", deleteCategory},
    Route{"/info_sugar/email/login.asp", managementLogin},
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

} // namespace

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
            *sessionAccount_ = service.store().sessionAccount(sessionTokenHash(), session::now());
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
