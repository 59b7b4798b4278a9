// Registration, login, password change and the readings upload.
#include "ReplyTexts.h"
#include "Routes.h"
#include "Service.h"
#include "Sessions.h"
#include "Store.h"

namespace radirivo::service {
namespace {

// The public account's names, which nobody can log in under, and the management
// account's, which only the operator creates: none of them can be registered.
bool isReservedName(const std::string &user) {
    const std::string lower = asciiLower(user);
    return lower == "temp" || user == Service::kPublicAccount || lower == Service::kManagerAccount;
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

using Verdict = PasswordHasher::Verdict;

// Shown by the management page for a login refused, whatever the reason.
constexpr const char *kManagementLoginFailed = "用户名或密码错误，请重新登陆";

struct PasswordCheck {
    Verdict verdict;
    long long generation = 0; // of the password that matched
};

// Checks a login's password. A wrong one counts against the request's address, and an
// address that has used up its wrong passwords is answered Mismatch without a hash.
// account nothing: a name that cannot log in here, checked for as long as any other.
PasswordCheck checkPassword(Exchange &ex, const std::string *account, const std::string &clearPassword) {
    LoginThrottle::Attempt attempt = ex.service.loginThrottle().attempt(ex.context.peer, ex.service.now());
    if (!attempt.admitted())
        return {Verdict::Mismatch};
    const std::string digest = passwordDigest(clearPassword);
    PasswordHasher &hasher = ex.service.hasher();
    const auto stored = account ? ex.service.store().credentials(*account) : std::nullopt;
    const Verdict verdict =
        stored ? hasher.verify(stored->passwordHash, digest) : hasher.verifyAgainstNothing(digest);
    if (verdict == Verdict::Mismatch)
        attempt.wrong();
    return {verdict, stored ? stored->generation : 0};
}

// The reply, with a new session of user handed to the client; nothing when a change has
// replaced the password the login checked (of generation) in the meantime.
std::optional<Reply> withNewSession(Exchange &ex, const std::string &user, long long generation,
                                    Reply reply) {
    const std::string token = session::newToken();
    const long long now = ex.service.now();
    if (!ex.service.store().addSession(session::tokenHash(token), user, now + session::kLifetimeSeconds, now,
                                       generation))
        return std::nullopt;
    reply.setCookie = session::setCookie(token);
    return reply;
}

// The management page: the login form with a message, or, for the management
// account's session, what the service holds.
Reply managementPage(Store &store, bool loggedIn, std::string_view message, int status = 200) {
    std::string body;
    if (!message.empty())
        body += "<p class=\"note\">" + htmlEscape(message) + "</p>\n";
    if (loggedIn) {
        const Store::Summary s = store.summary();
        body += "<table>\n<tr><th>注册帐号</th><td>" + std::to_string(s.accounts) +
                "</td></tr>\n<tr><th>上传的检测数据</th><td>" + std::to_string(s.uploads) +
                "</td></tr>\n<tr><th>资讯</th><td>" + std::to_string(s.articles) +
                "</td></tr>\n<tr><th>资讯类别</th><td>";
        for (size_t i = 0; i < s.categories.size(); ++i)
            body += (i ? "、" : "") + htmlEscape(s.categories[i]);
        body += "</td></tr>\n</table>\n";
    } else {
        body += R"(<form method="get" action="/info_sugar/Email/login.asp">
<label for="user">用户名</label><input id="user" name="USER" maxlength="30" autofocus>
<label for="pwd">密码</label><input id="pwd" name="PWD" type="password" maxlength="16">
<input type="submit" value="登 录">
</form>
)";
    }
    return Reply{status, R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>后台管理登录</title>
<style>
body { font-family: sans-serif; background: #eef3f8; margin: 0; }
.card { width: 340px; margin: 48px auto; padding: 20px 28px 24px; background: #fff;
        border: 1px solid #c9d6e3; border-radius: 6px; }
h3 { margin: 0 0 16px; color: #1f4e79; font-size: 18px; }
label { display: block; margin: 10px 0 4px; color: #333; }
input[type=text], input:not([type]), input[type=password] { width: 100%; box-sizing: border-box; padding: 6px; }
input[type=submit] { margin-top: 16px; padding: 6px 24px; }
.note { color: #b00020; }
table { border-collapse: collapse; width: 100%; }
th { text-align: left; font-weight: normal; color: #555; padding: 4px 12px 4px 0; }
</style></head>
<body><div class="card"><h3>血糖监测平台 后台管理</h3>
)" + body + "</div></body></html>\n"};
}

} // namespace

Reply checkLogin(Exchange &ex) {
    const std::string &user = ex.need("USER", limits::kName);
    const std::string &pwd = ex.need("PWD", limits::kShort);
    const PasswordCheck check = checkPassword(ex, &user, pwd);
    switch (check.verdict) {
    case Verdict::Match:
        if (auto reply = withNewSession(ex, user, check.generation, textReply(reply::kLoginOk)))
            return std::move(*reply);
        break;
    case Verdict::Busy:
        return textReply(reply::kBusy, 503);
    case Verdict::Mismatch:
        break;
    }
    return textReply(reply::kNoSuchUser);
}

Reply managementLogin(Exchange &ex) {
    Store &store = ex.service.store();
    const std::string manager = Service::kManagerAccount;
    if (!ex.has("USER") && !ex.has("PWD"))
        return managementPage(store, ex.actsFor(manager), {});
    // The name is taken in any letter case, as the program shows the menu for it.
    const std::string &user = ex.need("USER", limits::kName);
    const std::string &pwd = ex.need("PWD", limits::kShort);
    const PasswordCheck check = checkPassword(ex, asciiLower(user) == manager ? &manager : nullptr, pwd);
    switch (check.verdict) {
    case Verdict::Match:
        if (auto reply =
                withNewSession(ex, manager, check.generation, managementPage(store, true, "登录成功")))
            return std::move(*reply);
        break;
    case Verdict::Busy:
        return managementPage(store, false, reply::kBusy, 503);
    case Verdict::Mismatch:
        break;
    }
    return managementPage(store, false, kManagementLoginFailed);
}

Reply managementRefusal(Exchange &ex) {
    const bool loggingIn = ex.has("USER") || ex.has("PWD");
    return managementPage(ex.service.store(), false, loggingIn ? kManagementLoginFailed : "");
}

Reply checkNameFree(Exchange &ex) {
    const std::string &user = ex.needNonEmpty("USER", limits::kName);
    const bool taken = isReservedName(user) || ex.service.store().accountExists(user);
    return textReply(taken ? reply::kNameTaken : reply::kNameFree);
}

Reply addUser(Exchange &ex) {
    const std::string &user = ex.needNonEmpty("USER", limits::kName);
    const std::string &digest = ex.need("PWD", limits::kShort);
    if (!isLowerHex32(digest))
        throw BadRequest("密码格式无效");
    const AccountDetails d{ex.need("Name", limits::kShort),  ex.need("sex", limits::kShort),
                           ex.need("age", limits::kShort),   ex.need("country", limits::kShort),
                           ex.need("addr", limits::kShort),  ex.need("bl", limits::kShort),
                           ex.need("phone", limits::kShort), ex.need("Email", limits::kShort)};
    Store &store = ex.service.store();
    if (isReservedName(user) || store.accountExists(user))
        return textReply(reply::kNameTaken);
    const auto hash = ex.service.hasher().hash(digest);
    if (!hash)
        return textReply(reply::kBusy, 503);
    // Two registrations of one name may race past the check; the key decides.
    return textReply(store.addAccount(user, *hash, d) ? reply::kUserAdded : reply::kNameTaken);
}

Reply changePassword(Exchange &ex) {
    const std::string &user = ex.need("USER", limits::kName);
    const std::string &pwd = ex.needNonEmpty("PWD", limits::kShort);
    // The protocol names the account in the query; only its own session may change it.
    if (!ex.actsFor(user))
        return textReply(reply::kLogInFirst);
    const auto hash = ex.service.hasher().hash(passwordDigest(pwd));
    if (!hash)
        return textReply(reply::kBusy, 503);
    const bool changed = ex.service.store().setPasswordHash(user, *hash, ex.sessionTokenHash());
    return textReply(changed ? reply::kPasswordChanged : reply::kLogInFirst);
}

Reply updateTestData(Exchange &ex) {
    const std::string &user = ex.need("USER", limits::kName);
    const std::string &fasting = ex.need("beforEateValue", limits::kSeries);
    const std::string &postMeal = ex.need("afterEateValue", limits::kSeries);
    // Beyond the uploads a minute allows (the program sends one a minute at most), the
    // upload fails as any other would: the program shows that text and the user tries later.
    const bool saved =
        ex.actsFor(user) &&
        ex.service.store().saveUpload(user, fasting, postMeal, ex.service.now()) == Store::SaveUpload::Saved;
    return textReply(saved ? reply::kUploadOk : reply::kUploadFailed);
}

} // namespace radirivo::service
