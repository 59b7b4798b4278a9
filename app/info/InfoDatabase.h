#pragma once

#include "info/InfoReply.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace radirivo {

class Dialogs;

// InsertTime in the store's own form, "yyyy-MM-dd HH:mm:ss", so that the text
// order is the time order whatever form the service sends ("2008-1-1 10:00:00",
// zero-padded, "/" for "-", without seconds, with 上午/下午 or AM/PM). A text
// that is no date and time gives an empty value, as a date column refuses it.
QString NormaliseInsertTime(const QString &text);

// The local article database "info.dll" in the program folder. The program
// only adds rows to `info` and reads both tables; it never creates the file.
// Each operation opens its own connection and closes it before returning, and
// every value is bound as a parameter, so a quote is stored and matched as itself.
// An operation that cannot use the file gives nothing and keeps the reason.
class InfoDatabase {
public:
    static QString fileName(); // "info.dll"

    // An empty path means the program folder's file, looked up at each operation.
    explicit InfoDatabase(QString path = {});

    QString path() const;

    struct StoreCount {
        int stored = 0;
        int refused = 0; // rows the store would not take, such as an address already held
    };
    // Adds every article in one transaction; a refused row is skipped and the rest are stored.
    std::optional<StoreCount> addArticles(const QList<InfoArticle> &articles);

    // The newest 100 articles of a category, newest first; only those of
    // ownUser when given. The category is trimmed of spaces.
    std::optional<QList<InfoArticle>> newestArticles(const QString &category,
                                                     const std::optional<QString> &ownUser = std::nullopt);
    // Every row of `type` as stored, in name order.
    std::optional<QStringList> categories();
    // Whether the category (taken as given) has at least one article.
    std::optional<bool> hasArticles(const QString &category);
    // Whether user has an article with this address (taken as given).
    std::optional<bool> ownsArticle(const QString &url, const QString &user);

    // Why the last failed operation could not use the file, for the user.
    QString lastError() const { return lastError_; }

    // Tells the user why the file cannot be used, the first time only: the
    // feed then stays empty without asking again. False when already told.
    bool reportFailureOnce(Dialogs &dialogs);

private:
    QString path_;
    QString lastError_;
    bool told_ = false;
};

} // namespace radirivo
