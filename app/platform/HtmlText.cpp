/*
 * Turns an HTML reply into the plain text a browser would show of its body. DecodeHtmlBytes takes
 * the character set from the Content-Type header, else from an early meta element, else tries
 * UTF-8 and falls back to GBK. RenderBodyText decodes, limits itself to the body element's content
 * and walks it once: comments and the content of script, style, head and title are skipped, tags
 * become line breaks or block edges, and character references are decoded. TextBuilder collapses
 * white space outside pre and writes every break as "\r\n".
 */
#include "platform/HtmlText.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace radirivo {

namespace {

// The value after the first "charset=", quotes allowed, case ignored, or an empty array. Reading
// as Latin-1 keeps each byte one character, so the match works whatever the real encoding.
QByteArray charsetFrom(const QByteArray &text) {
    static const QRegularExpression re(QStringLiteral("charset\\s*=\\s*[\"']?([A-Za-z0-9_.:-]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromLatin1(text));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

// The name must already be lower case, as RenderBodyText makes it.
bool isBlock(const QString &tag) {
    static const QStringList blocks = {
        QStringLiteral("p"),          QStringLiteral("div"),     QStringLiteral("li"),
        QStringLiteral("ul"),         QStringLiteral("ol"),      QStringLiteral("tr"),
        QStringLiteral("table"),      QStringLiteral("h1"),      QStringLiteral("h2"),
        QStringLiteral("h3"),         QStringLiteral("h4"),      QStringLiteral("h5"),
        QStringLiteral("h6"),         QStringLiteral("pre"),     QStringLiteral("hr"),
        QStringLiteral("blockquote"), QStringLiteral("dl"),      QStringLiteral("dt"),
        QStringLiteral("dd"),         QStringLiteral("form"),    QStringLiteral("center"),
        QStringLiteral("title"),      QStringLiteral("section"), QStringLiteral("article"),
        QStringLiteral("header"),     QStringLiteral("footer"),  QStringLiteral("address"),
        QStringLiteral("fieldset")};
    return blocks.contains(tag);
}

// The name comes without '&' and ';'. An unknown name gives an empty string, which makes the
// caller keep the '&' as text. "#65" and "#x41" both give "A"; zero, a surrogate, a value past
// 0x10FFFF or unparsable digits give U+FFFD.
QString decodeEntity(const QString &name) {
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                              ? name.mid(2).toUInt(&ok, 16)
                              : name.mid(1).toUInt(&ok, 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar(0xFFFD));
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},     {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},      {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},    {QStringLiteral("nbsp"), QString(QChar(0x00A0))},
        {QStringLiteral("copy"), QString(QChar(0x00A9))}, {QStringLiteral("middot"), QString(QChar(0x00B7))},
        {QStringLiteral("reg"), QString(QChar(0x00AE))},
    };
    return named.value(name);
}

// Builds the rendered text. Collapsible white space is held back until a visible
// character follows on the same line, and a block edge becomes a line break only
// between two pieces of content, as a browser drops both at line ends.
class TextBuilder {
public:
    void text(QChar c, bool pre) {
        if (pre) {
            if (c == QLatin1Char('\n'))
                lineBreak();
            else if (c != QLatin1Char('\r'))
                put(c, false);
            return;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n') || c == QLatin1Char('\f')) {
            pendingSpace_ = true;
            return;
        }
        put(c, true);
    }
    // Text from a character reference: never collapsed.
    void literal(const QString &s) {
        for (QChar c : s)
            put(c, true);
    }
    // A pending block break is written first, so "a</p><br>b" gives "a\r\n\r\nb".
    void lineBreak() {
        flushBlockBreak();
        pendingSpace_ = false;
        out_ += QLatin1String("\r\n");
    }
    void blockEdge() {
        pendingSpace_ = false;
        pendingBlockBreak_ = true;
    }
    QString result() const { return out_; }

private:
    bool atLineStart() const { return out_.isEmpty() || out_.endsWith(QLatin1Char('\n')); }
    void flushBlockBreak() {
        if (pendingBlockBreak_ && !atLineStart())
            out_ += QLatin1String("\r\n");
        pendingBlockBreak_ = false;
    }
    // A pending space is written only before a visible character and never at a line start, so "a
    // b" gives "a b" and spaces at the ends of a line vanish.
    void put(QChar c, bool withPendingSpace) {
        flushBlockBreak();
        if (withPendingSpace && pendingSpace_ && !atLineStart())
            out_ += QLatin1Char(' ');
        pendingSpace_ = false;
        out_ += c;
    }
    QString out_;
    bool pendingSpace_ = false;
    bool pendingBlockBreak_ = false;
};

// Where the content of the body element starts (just past its start tag's '>'), or -1
// when there is none. Once no '>' follows a "<body", none follows a later one either,
// so the search ends there instead of trying each later "<body" to the end.
qsizetype bodyContentStart(const QString &doc) {
    const QLatin1String tag("<body");
    for (qsizetype at = doc.indexOf(tag, 0, Qt::CaseInsensitive); at >= 0;
         at = doc.indexOf(tag, at + 1, Qt::CaseInsensitive)) {
        const qsizetype after = at + tag.size();
        if (after < doc.size()) {
            const char16_t next = doc.at(after).unicode();
            const bool wordGoesOn = (next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z') ||
                                    (next >= u'0' && next <= u'9') || next == u'_';
            if (wordGoesOn)
                continue; // "<bodyx" is another element
        }
        const qsizetype gt = doc.indexOf(QLatin1Char('>'), after);
        return gt < 0 ? -1 : gt + 1;
    }
    return -1;
}

} // namespace

// A charset named but unknown to QStringDecoder falls through to the UTF-8 test. When GBK is
// unavailable, the UTF-8 text with its replacement characters is returned.
QString DecodeHtmlBytes(const QByteArray &html, const QByteArray &contentType) {
    QByteArray charset = charsetFrom(contentType);
    if (charset.isEmpty()) {
        // A meta element must come early in the document to count.
        static const QRegularExpression meta(QStringLiteral("<meta[^>]*charset[^>]*>"),
                                             QRegularExpression::CaseInsensitiveOption);
        const auto m = meta.match(QString::fromLatin1(html.left(2048)));
        if (m.hasMatch())
            charset = charsetFrom(m.captured(0).toLatin1());
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(html);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(html);
    if (!utf8.hasError())
        return text;
    QStringDecoder gbk("GBK");
    return gbk.isValid() ? QString(gbk.decode(html)) : text;
}

// The result is returned as built, with "\r\n" breaks and nothing trimmed.
QString RenderBodyText(const QByteArray &html, const QByteArray &contentType) {
    const QString doc = DecodeHtmlBytes(html, contentType);
    // The body's content; a page without a body element is all body.
    qsizetype start = 0;
    qsizetype end = doc.size();
    if (const qsizetype open = bodyContentStart(doc); open >= 0) {
        start = open;
        const qsizetype close = doc.indexOf(QLatin1String("</body"), start, Qt::CaseInsensitive);
        if (close >= 0)
            end = close;
    }

    TextBuilder out;
    int preDepth = 0;
    // The first '>' after the last one looked for: every '<' before it ends there, so
    // a run of '<' that never closes is read once, not once for each '<'.
    qsizetype nextGt = -2;
    qsizetype i = start;
    while (i < end) {
        const QChar c = doc.at(i);
        if (c == QLatin1Char('<')) {
            if (doc.mid(i, 4) == QLatin1String("<!--")) {
                const qsizetype close = doc.indexOf(QLatin1String("-->"), i + 4);
                i = close < 0 ? end : close + 3;
                continue;
            }
            // After a search finds no '>', nextGt stays -1 and no later '<' searches again.
            // Example: with end 25 and nextGt 30, each '<' before 25 is text and reuses 30.
            if (nextGt != -1 && nextGt <= i)
                nextGt = doc.indexOf(QLatin1Char('>'), i + 1);
            const qsizetype close = nextGt;
            if (close < 0 || close > end) {
                out.text(c, preDepth > 0); // a lone '<' is text
                ++i;
                continue;
            }
            // The name is what precedes the first white space or '/', lower-cased: "<BR/>" gives
            // "br", "</P >" a closing "p".
            const QString inner = doc.mid(i + 1, close - i - 1).trimmed();
            const bool closing = inner.startsWith(QLatin1Char('/'));
            QString name =
                (closing ? inner.mid(1) : inner).section(QRegularExpression(QStringLiteral("[\\s/]")), 0, 0);
            name = name.toLower();
            i = close + 1;
            if (!closing && (name == QLatin1String("script") || name == QLatin1String("style") ||
                             name == QLatin1String("head") || name == QLatin1String("title"))) {
                // Their content is never rendered.
                const qsizetype endTag = doc.indexOf(QLatin1String("</") + name, i, Qt::CaseInsensitive);
                // The skip runs to the '>' after the first matching end tag; without one, the rest
                // of the body is dropped.
                if (endTag >= 0) {
                    const qsizetype gt = doc.indexOf(QLatin1Char('>'), endTag);
                    i = gt < 0 ? end : gt + 1;
                } else {
                    i = end;
                }
                continue;
            }
            if (name == QLatin1String("br")) {
                out.lineBreak();
            } else if (isBlock(name)) {
                out.blockEdge();
                // Nested pre is counted, so white space stays literal until the last one closes;
                // an extra "</pre>" leaves the count at zero.
                if (name == QLatin1String("pre"))
                    preDepth = closing ? qMax(0, preDepth - 1) : preDepth + 1;
            }
            // Any other tag, span or a for instance, leaves no trace, so its text joins the text
            // around it.
            continue;
        }
        if (c == QLatin1Char('&')) {
            // A reference is short: its ';' is looked for within 12 characters only.
            qsizetype semi = -1;
            for (qsizetype k = i + 1; k < end && k - i <= 12 && semi < 0; ++k)
                if (doc.at(k) == QLatin1Char(';'))
                    semi = k;
            // An empty name, no ';' within reach or an unknown name leaves the '&' to be rendered
            // as plain text below.
            if (semi > i + 1) {
                const QString decoded = decodeEntity(doc.mid(i + 1, semi - i - 1));
                if (!decoded.isEmpty()) {
                    out.literal(decoded);
                    i = semi + 1;
                    continue;
                }
            }
        }
        out.text(c, preDepth > 0);
        ++i;
    }
    return out.result();
}

} // namespace radirivo
