/*
 * Makes, hashes, finds and hands out session tokens: newToken draws one, setCookie gives it to the
 * client, tokenFromCookies reads it back from later requests, and tokenHash turns it into the key
 * sessions are stored under.
 */
#include "Sessions.h"

#include "Text.h"

#include <ctime>
#include <sodium.h>

namespace radirivo::service::session {

std::string newToken() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // Room for the 64 digits plus the terminating NUL that sodium_bin2hex writes.
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

std::string tokenHash(std::string_view token) {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(token.data()),
                       token.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char *>(digest), sizeof digest);
}

std::string tokenFromCookies(std::string_view header) {
    const std::string_view name = kCookieName;
    for (std::string_view pair : splitNonEmpty(header, ';')) {
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        // The first pair whose name matches exactly wins; a longer name that merely shares the
        // prefix fails the '=' test.
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
    }
    return {};
}

std::string setCookie(std::string_view token) {
    return std::string(kCookieName) + "=" + std::string(token) +
           "; Path=/; Max-Age=" + std::to_string(kLifetimeSeconds) + "; HttpOnly; SameSite=Strict";
}

long long now() {
    return static_cast<long long>(std::time(nullptr));
}

} // namespace radirivo::service::session
