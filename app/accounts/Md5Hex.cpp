/*
 * Computes MD5 hex digests, encoding text to GBK bytes first and passing the raw bytes to md5Hex
 * as a string_view.
 */
#include "accounts/Md5Hex.h"

#include "Md5.h"
#include "platform/GbkText.h"

#include <string_view>

namespace radirivo {

QString md5HexOfBytes(const QByteArray &bytes) {
    return QString::fromLatin1(md5Hex(std::string_view(bytes.constData(), size_t(bytes.size()))));
}

QString Md5Hex(const QString &text) {
    return md5HexOfBytes(toGbk(text));
}

} // namespace radirivo
