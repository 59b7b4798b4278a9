#pragma once

#include "info/InfoReply.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace radirivo {

class InfoDatabase;

// The generated page of a category, "homepage.html" in the program folder.
QString homePageFileName();

// A text's width on screen in a fixed-width Chinese font: its length in GBK
// bytes, 1 per ASCII character and 2 per Chinese character.
int DisplayWidth(const QString &text);

// Text made safe to stand inside an element or a quoted attribute.
QString EscapeHtml(const QString &text);

// Whether an address may become a link on the page: http, https and mailto only.
bool IsClickableAddress(const QString &address);

// The tail of an article's link: "' target='_blank' Title='" + title + "'>" +
// display title + "</a>" + padding. The display title is the longest head of
// the title at most width wide, and the padding "&nbsp;" as often as it falls
// short of width, so the dates after it line up. The hover title is whole.
QString FormatTitleLink(const QString &title, int width);

// The page's lines: the heading of the category, then one line per article in
// the order given.
QStringList HomePageLines(const QString &category, const QList<InfoArticle> &articles);

// The file's bytes: GBK, each line ended by CR LF. A character GBK has no code
// for is written as a character reference, so it still shows.
QByteArray HomePageBytes(const QStringList &lines);

enum class HomePageResult {
    Written,
    NoArticles,     // nothing written; the page on screen stays
    DatabaseFailed, // the database's lastError() says why
    WriteFailed,
};

// Writes the page of the newest articles of category (own ones only when
// ownUser is given) to pagePath, replacing the file as a whole.
HomePageResult BuildHomePage(InfoDatabase &database, const QString &category,
                             const std::optional<QString> &ownUser, const QString &pagePath,
                             QString *writeError = nullptr);

} // namespace radirivo
