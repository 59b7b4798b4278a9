#pragma once

#include "accounts/ServerExchange.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace radirivo {

class Dialogs;
class DocumentChannel;
class ExchangeChannel;
class InfoDatabase;

// The name of the account that may change and delete every article.
QString specialAccount(); // "varneskold"

// The text between the first strstart and the next strend after it, counted
// as the original routine counts: a start marker that is missing counts as
// found before the first character. Empty when no such text exists.
QString strCut(const QString &strContent, const QString &strstart, const QString &strend);

// What the submission window decides: the checks, the requests to the service
// and their replies, the title fetch and the category list. The window holds
// the fields and passes them in.
class InfoSubmission : public QObject {
    Q_OBJECT
public:
    enum class Field { Address, Title, Category };

    struct Fields {
        QString address;  // Text1(0) "网址"
        QString title;    // Text1(1) "标题"
        QString category; // Combo1 "分类"
    };

    // requests is WebBrowser1 (the service), pages is WebBrowser2 (the title fetch).
    InfoSubmission(Dialogs &dialogs, InfoDatabase &database, ExchangeChannel &requests,
                   DocumentChannel &pages, QObject *parent = nullptr);

    // The fields the window shows when it opens: the last address and title,
    // and the category in effect.
    static Fields openingFields();

    // The categories for Combo1, blank names left out; nothing when the list
    // should keep what it holds (no category found, or the file cannot be read).
    std::optional<QStringList> LoadInfoTypes();

    // The buttons. The checks that fail name the field to put the focus in.
    std::optional<Field> submit(const Fields &fields);         // Command1 "提交"
    void fetchTitle(const QString &address);                   // Command2 "获取标题"
    void modify(const Fields &fields);                         // Command6 "修改"
    void remove(const Fields &fields);                         // Command7 "删除"
    std::optional<Field> addCategory(const QString &category); // Command3 "新增类别"
    void deleteCategory(const QString &category);              // Command4 "删除类别"

    // True when the current account owns an article with this address (taken
    // as typed), or is the special account. Nothing when the database cannot
    // tell; the user has then been told why.
    std::optional<bool> CheckInfoRecord(const QString &address);

    bool awaitingReply() const { return awaitingReply_; }
    bool fetchingTitle() const { return fetchingTitle_; }

signals:
    // The fetched title for the title field.
    void titleFetched(const QString &title);
    // The request browser is to be shown: after submit and the category requests,
    // and for every awaited reply the window does not report in a box.
    void requestBrowserShown();
    // What the request browser shows: the text of the page that just arrived.
    void requestPageArrived(const QString &text);

private:
    void requestComplete();
    void titlePageComplete();
    // The ownership check of modify and delete; on success the window's state
    // is set for the request and its reply awaited.
    bool mayChange(const Fields &fields, const QString &refusal);
    void send(const QString &path, const QList<QueryKey> &keys);

    Dialogs &dialogs_;
    InfoDatabase &database_;
    ExchangeChannel &requests_;
    DocumentChannel &pages_;
    bool awaitingReply_ = false; // AwaitingReply
    bool fetchingTitle_ = false; // FetchingTitle
};

} // namespace radirivo
