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

} // namespace

Reply checkLogin(Exchange &ex) {
    const std::string &user = ex.need("USER", limits::kName);
    const std::string &pwd = ex.need("PWD", limits::kShort);
    const std::string digest = passwordDigest(pwd);
    PasswordHasher &hasher = ex.service.hasher();
    Store &store = ex.service.store();
    const auto stored = store.passwordHash(user);
    const auto verdict = stored ? hasher.verify(*stored, digest) : hasher.verifyAgainstNothing(digest);
    if (verdict == PasswordHasher::Verdict::Busy)
        return textReply(reply::kBusy, 503);
    if (verdict != PasswordHasher::Verdict::Match)
        return textReply(reply::kNoSuchUser);
    const std::string token = session::newToken();
    const long long now = session::now();
    store.addSession(session::tokenHash(token), user, now + session::kLifetimeSeconds, now);
    Reply ok = textReply(reply::kLoginOk);
    ok.setCookie = session::setCookie(token);
    return ok;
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
    const bool saved = ex.actsFor(user) && ex.service.store().saveUpload(user, fasting, postMeal);
    return textReply(saved ? reply::kUploadOk : reply::kUploadFailed);
}

} // namespace radirivo::service
