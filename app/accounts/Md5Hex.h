#pragma once

#include <QByteArray>
#include <QString>

namespace radirivo {

// MD5 (RFC 1321) as 32 lower-case hexadecimal digits. Text is hashed as its
// GBK bytes, so ASCII text gives the standard digest of its ASCII bytes.
QString Md5Hex(const QString &text);
QString md5HexOfBytes(const QByteArray &bytes);

} // namespace radirivo
