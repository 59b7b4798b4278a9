#pragma once

#include <QByteArray>
#include <QString>

namespace radirivo {

// The text of a page's body as a browser renders it: markup removed, character
// references decoded, white space collapsed, and a line break (CR LF) for every
// <br> and between blocks. The bytes are decoded by the charset the header or a
// meta element names, else as UTF-8, else as GBK when they are not valid UTF-8.
QString RenderBodyText(const QByteArray &html, const QByteArray &contentType = {});

// The charset decision alone, exposed for the tests.
QString DecodeHtmlBytes(const QByteArray &html, const QByteArray &contentType = {});

} // namespace radirivo
