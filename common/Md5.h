// MD5 (RFC 1321), shared by the desktop program and the web service: the program
// sends the digest of a password at registration, and the service computes the same
// digest of the clear password at login to compare the two.
#pragma once

#include <string>
#include <string_view>

namespace radirivo {

// The digest of the bytes as 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view bytes);

} // namespace radirivo
