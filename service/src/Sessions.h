// Login sessions: a successful login hands the client a random token in an HttpOnly
// cookie; requests that change an account's data act only for the account whose
// session they carry. The database keeps only a hash of each token, so a copy of it
// does not let anyone take over a session, and several service processes sharing one
// database know the same sessions, which also outlive a restart.
#pragma once

#include <string>
#include <string_view>

namespace radirivo::service::session {

inline constexpr const char *kCookieName = "RADIRIVO_SESSION";
inline constexpr long long kLifetimeSeconds = 30LL * 24 * 3600;

// A new random token, 64 hexadecimal digits.
std::string newToken();
// What the database keeps of a token.
std::string tokenHash(std::string_view token);
// The token in a request's Cookie header, or empty.
std::string tokenFromCookies(std::string_view cookieHeader);
// The Set-Cookie value that hands a token to the client, for every path of the service
// (the clients write "/info_Sugar/" and "/Info_Sugar/", and a cookie's path is case-sensitive).
std::string setCookie(std::string_view token);
// Seconds since 1970, the clock sessions expire by.
long long now();

} // namespace radirivo::service::session
