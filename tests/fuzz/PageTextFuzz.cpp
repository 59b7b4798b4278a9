// Reply bodies as anything on the service's address may send them, rendered to the
// text a browser shows, with or without a charset in the header.
#include "FuzzQt.h"
#include "FuzzTarget.h"

#include "platform/HtmlText.h"

#include <QRegularExpression>

using namespace radirivo;

RADIRIVO_FUZZ_TARGET("page_text") {
    fuzz::Input in(data, size);
    // The first piece is the Content-Type header, often empty.
    const QByteArray contentType = fuzz::bytes(in.piece(80));
    const QByteArray body = fuzz::bytes(in.rest());
    const QString text = RenderBodyText(body, contentType);
    if (!body.contains('<') && !body.contains('&')) {
        // Plain text: its words, each run of white space between them one space.
        static const QRegularExpression space(QStringLiteral("[ \\t\\r\\n\\f]+"));
        const QString words = DecodeHtmlBytes(body, contentType).split(space, Qt::SkipEmptyParts).join(' ');
        RADIRIVO_FUZZ_CHECK(text == words);
    }
}
