// MD5 (RFC 1321). The clients send MD5 digests of passwords, so the service must
// compute the same digest of a clear password to compare the two forms.
#pragma once

#include <string>
#include <string_view>

namespace radirivo::service {

// 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view data);

} // namespace radirivo::service
