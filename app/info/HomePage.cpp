/*
 * Turns a category's newest articles into a GBK-encoded HTML page for the information browser.
 * BuildHomePage reads the articles, and HomePageLines lays out one line each through
 * FormatTitleLink and EscapeHtml. HomePageBytes then encodes the lines with CR LF endings before
 * the file is replaced as a whole. Title widths are measured in GBK bytes by WidthMeter, so
 * padding with "&nbsp;" lines the dates up in a fixed-width font where a Chinese character takes
 * two columns.
 */
#include "info/HomePage.h"

#include "info/InfoDatabase.h"
#include "platform/GbkText.h"
#include "platform/Text.h"

#include <QRegularExpression>
#include <QStringEncoder>

namespace radirivo {

QString homePageFileName() {
    return QStringLiteral("homepage.html");
}

namespace {

// Display widths character by character, with one converter for the whole text.
class WidthMeter {
public:
    // The width of the character that starts at i; *length is its length in UTF-16 units.
    int widthAt(const QString &text, qsizetype i, qsizetype *length) {
        // A high surrogate with a unit after it is measured as a pair, so a character outside the
        // BMP is never split; a lone one at the very end counts as one unit.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
        *length = pair ? 2 : 1;
        if (text.at(i).unicode() < 0x80)
            return 1;
        const QByteArray bytes = encoder_.encode(QStringView(text).mid(i, *length));
        // The encoder keeps its error flag once set, so without the reset every later character of
        // the text would also read as failed and count 2.
        if (encoder_.hasError()) {
            // Written as a character reference, it shows as one wide character.
            encoder_.resetState();
            return 2;
        }
        return int(bytes.size());
    }

private:
    QStringEncoder encoder_{"GBK", QStringConverter::Flag::Stateless};
};

} // namespace

// Sums the widths character by character; for example "a中" gives 1 + 2 = 3, and an empty text
// gives 0.
int DisplayWidth(const QString &text) {
    WidthMeter meter;
    int width = 0;
    qsizetype length = 0;
    for (qsizetype i = 0; i < text.size(); i += length)
        width += meter.widthAt(text, i, &length);
    return width;
}

QString EscapeHtml(const QString &text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#39;");
            break;
        // A line break inside a value would split the article's line in the file.
        case '\r':
            out += QLatin1String("&#13;");
            break;
        case '\n':
            out += QLatin1String("&#10;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool IsClickableAddress(const QString &address) {
    static const QRegularExpression scheme(QStringLiteral("^(https?|mailto):"),
                                           QRegularExpression::CaseInsensitiveOption);
    return scheme.match(TrimSpaces(address)).hasMatch();
}

QString FormatTitleLink(const QString &title, int width) {
    WidthMeter meter;
    int shownWidth = 0;
    qsizetype shownLength = 0;
    qsizetype length = 0;
    // Takes whole characters while they fit: with width 5 and "abcd中", a to d make 4 and 中 would
    // make 6, so the loop stops, shows "abcd" and pads with one "&nbsp;".
    while (shownLength < title.size()) {
        const int w = meter.widthAt(title, shownLength, &length);
        if (shownWidth + w > width)
            break;
        shownWidth += w;
        shownLength += length;
    }
    const QString shown = title.left(shownLength);
    const int padding = width - shownWidth;
    return QStringLiteral("' target='_blank' Title='") + EscapeHtml(title) + QStringLiteral("'>") +
           EscapeHtml(shown) + QStringLiteral("</a>") + QStringLiteral("&nbsp;").repeated(padding);
}

QStringList HomePageLines(const QString &category, const QList<InfoArticle> &articles) {
    QStringList lines;
    lines.reserve(articles.size() + 1);
    // "最新资讯": latest information
    lines.append(QStringLiteral("<div align='center'><font size='5'>【") + EscapeHtml(category) +
                 QStringLiteral("】 -- 最新资讯</font></div><br><br>"));
    for (const InfoArticle &a : articles) {
        // The fixed 50 columns put every article's date at the same place on the page.
        const QString tail = FormatTitleLink(a.title, 50);
        // An address that is no web or mail address stays text: no href, so nothing runs on a click.
        const QString link = IsClickableAddress(a.url)
                                 ? QStringLiteral("<a href='") + EscapeHtml(a.url) + tail
                                 : QStringLiteral("<a") + tail.mid(1);
        lines.append(QStringLiteral("·&nbsp;") + link + QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;") +
                     EscapeHtml(a.insertTime) + QStringLiteral("&nbsp;&nbsp;  by ") + EscapeHtml(a.user) +
                     QStringLiteral("<br><br>"));
    }
    return lines;
}

namespace {

QByteArray lineToGbk(const QString &line) {
    // Most lines encode whole; only a line holding a character GBK lacks is redone one character
    // at a time.
    if (auto bytes = toGbkStrict(line))
        return *bytes;
    QByteArray out;
    for (qsizetype i = 0; i < line.size();) {
        const qsizetype len = line.at(i).isHighSurrogate() && i + 1 < line.size() ? 2 : 1;
        const QString one = line.mid(i, len);
        // A character that fails alone becomes a decimal character reference of its code point;
        // U+1F600, a surrogate pair, becomes "&#128512;".
        if (auto bytes = toGbkStrict(one))
            out += *bytes;
        else
            out += "&#" + QByteArray::number(one.toUcs4().value(0)) + ';';
        i += len;
    }
    return out;
}

} // namespace

QByteArray HomePageBytes(const QStringList &lines) {
    QByteArray out;
    for (const QString &line : lines)
        out += lineToGbk(line) + "\r\n";
    return out;
}

HomePageResult BuildHomePage(InfoDatabase &database, const QString &category,
                             const std::optional<QString> &ownUser, const QString &pagePath,
                             QString *writeError) {
    const auto articles = database.newestArticles(category, ownUser);
    if (!articles)
        return HomePageResult::DatabaseFailed;
    // The empty case returns before anything is written, so an existing page file keeps its
    // previous content.
    if (articles->isEmpty())
        return HomePageResult::NoArticles;
    // The lines are built only after both checks, so a failing or empty query never touches the
    // file.
    if (!writeFileAtomically(pagePath, HomePageBytes(HomePageLines(category, *articles)), writeError))
        return HomePageResult::WriteFailed;
    return HomePageResult::Written;
}

} // namespace radirivo
