// The information feed, article submission and the categories.
#include "ReplyTexts.h"
#include "Routes.h"
#include "Service.h"
#include "Store.h"

namespace radirivo::service {
namespace {

constexpr int kArticlesPerReply = 100; // the program lists at most 100 per category

// Commas separate the fields of an article line and CR LF separates the lines, so
// neither may reach the reply inside a value. Articles are stored as they were sent
// and cleaned here, where the lines are made: that covers every row whoever wrote it,
// and a value already cleaned (as older versions stored titles) comes out unchanged.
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

// An address keeps working with its commas escaped, unlike a title with full-width ones.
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

// Whose articles the request may change: the session's account its own, the
// management account any (nothing), and a request without a session none at all.
std::optional<std::optional<std::string>> changeableOwner(Exchange &ex) {
    const std::optional<std::string> &account = ex.sessionAccount();
    if (!account)
        return std::nullopt;
    if (*account == Service::kManagerAccount)
        return std::optional<std::string>();
    return account;
}

} // namespace

Reply getInfo(Exchange &ex) {
    const std::string &type = ex.need("type", limits::kShort);
    std::string text = std::string(reply::kInfoStart) + "\r\n";
    for (const Article &a : ex.service.store().newestArticles(type, kArticlesPerReply)) {
        text += std::to_string(a.id) + "," + feedText(a.title) + "," + feedUrl(a.url) + "," +
                feedText(a.content) + "," + feedText(a.type) + "," + feedText(a.note) + "," +
                feedText(a.insertTime) + "," + feedText(a.user) + "\r\n";
    }
    text += reply::kInfoEnd;
    return textReply(text);
}

Reply submitArticle(Exchange &ex) {
    Article a;
    a.url = ex.needNonEmpty("URL", limits::kText);
    a.title = ex.need("Title", limits::kText);
    a.user = ex.need("User", limits::kName);
    a.type = ex.need("type", limits::kShort);
    // The public account shares without a login; a registered name only with its session.
    if (a.user != Service::kPublicAccount && !ex.actsFor(a.user))
        return textReply(reply::kLogInFirst);
    switch (ex.service.store().addArticle(a)) {
    case Store::AddArticle::Added:
        return textReply(reply::kSubmitted);
    case Store::AddArticle::UrlTaken:
        return textReply(reply::kUrlTaken);
    case Store::AddArticle::NoSuchCategory:
        break;
    }
    return textReply(reply::kNoSuchCategory);
}

Reply modifyArticle(Exchange &ex) {
    const std::string &type = ex.need("type", limits::kShort);
    const std::string &url = ex.need("URL", limits::kText);
    const std::string &title = ex.need("TITLE", limits::kText);
    // Someone else's article is answered as one not found: the program reports that
    // text, and it tells a stranger nothing.
    const auto owner = changeableOwner(ex);
    if (!owner)
        return textReply(reply::kNotFoundNotModified);
    switch (ex.service.store().modifyArticle(url, type, title, *owner)) {
    case Store::ChangeArticle::Done:
        return textReply(reply::kModified);
    case Store::ChangeArticle::NotFound:
        return textReply(reply::kNotFoundNotModified);
    case Store::ChangeArticle::NoSuchCategory:
        break;
    }
    return textReply(reply::kNoSuchCategory);
}

Reply deleteArticle(Exchange &ex) {
    const std::string &url = ex.need("URL", limits::kText);
    const auto owner = changeableOwner(ex);
    const bool deleted = owner && ex.service.store().deleteArticle(url, *owner);
    return textReply(deleted ? reply::kDeleted : reply::kNotFoundNotDeleted);
}

Reply addCategory(Exchange &ex) {
    const std::string &type = ex.needNonEmpty("type", limits::kShort);
    if (type.find_first_of(",\r\n") != std::string::npos)
        throw BadRequest("类别名称含有无效字符");
    return textReply(ex.service.store().addCategory(type) ? reply::kCategoryAdded : reply::kCategoryExists);
}

Reply deleteCategory(Exchange &ex) {
    const std::string &type = ex.need("type", limits::kShort);
    switch (ex.service.store().deleteCategory(type)) {
    case Store::DeleteCategory::Deleted:
        return textReply(reply::kCategoryDeleted);
    case Store::DeleteCategory::HasArticles:
        return textReply(reply::kCategoryInUse);
    case Store::DeleteCategory::NotFound:
        break;
    }
    return textReply(reply::kNoSuchCategory);
}

} // namespace radirivo::service
