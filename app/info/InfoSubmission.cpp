#include "info/InfoSubmission.h"

#include "accounts/ProgramState.h"
#include "info/DocumentChannel.h"
#include "info/InfoDatabase.h"
#include "info/InfoState.h"
#include "platform/Dialogs.h"
#include "platform/ExchangeChannel.h"
#include "platform/Text.h"

namespace radirivo {

namespace {

// The replies the window reports, each shown as it stands.
const QStringList &reportedReplies() {
    static const QStringList texts = {
        QStringLiteral("当前URL已经存在，不能重复提交"), // the address is already there
        QStringLiteral("提交成功！"),                    // submitted
        QStringLiteral("删除成功！"),                    // deleted
        QStringLiteral("记录修改成功！"),                // modified
        QStringLiteral("没有找到当前记录，修改失败"),    // not found, not modified
    };
    return texts;
}

// The categories a submission may name; the check is a substring test.
const QString kSubmitCategories = QStringLiteral("饮食,运动,药物");

} // namespace

QString specialAccount() {
    return QStringLiteral("varneskold");
}

QString strCut(const QString &strContent, const QString &strstart, const QString &strend) {
    // Positions count from 1 and a search that finds nothing gives 0.
    const qsizetype found = strContent.indexOf(strstart);
    const qsizetype start = (found < 0 ? 0 : found + 1) + strstart.size();
    qsizetype end = 0;
    if (start <= strContent.size()) {
        const qsizetype at = strContent.indexOf(strend, start - 1);
        end = at < 0 ? 0 : at + 1;
    }
    if (end - start <= 0)
        return {};
    return strContent.mid(start - 1, end - start);
}

InfoSubmission::InfoSubmission(Dialogs &dialogs, InfoDatabase &database, ExchangeChannel &requests,
                               DocumentChannel &pages, QObject *parent)
    : QObject(parent), dialogs_(dialogs), database_(database), requests_(requests), pages_(pages) {
    connect(&requests_, &ExchangeChannel::documentComplete, this, &InfoSubmission::requestComplete);
    connect(&pages_, &DocumentChannel::documentComplete, this, &InfoSubmission::titlePageComplete);
}

InfoSubmission::Fields InfoSubmission::openingFields() {
    const InfoState &s = infoState();
    return {s.LastInfoUrl, s.LastInfoTitle, s.InfoCategory};
}

std::optional<QStringList> InfoSubmission::LoadInfoTypes() {
    const auto rows = database_.categories();
    if (!rows) {
        database_.reportFailureOnce(dialogs_);
        return std::nullopt;
    }
    if (rows->isEmpty())
        return std::nullopt;
    QStringList names;
    for (const QString &name : *rows) {
        if (!TrimSpaces(name).isEmpty())
            names.append(name);
    }
    return names;
}

void InfoSubmission::send(const QString &path, const QList<QueryKey> &keys) {
    SendRequest(requests_, BuildRequestUrl(programState().ServerBaseUrl, path, keys));
}

std::optional<InfoSubmission::Field> InfoSubmission::submit(const Fields &fields) {
    const QString address = TrimSpaces(fields.address);
    if (address == QLatin1String("http:///") || !address.contains(QLatin1Char('.'))) {
        dialogs_.error(QStringLiteral("无效网址，不能提交。")); // invalid address, cannot submit
        return Field::Address;
    }
    const QString title = TrimSpaces(fields.title);
    if (title.size() < 4) {
        dialogs_.error(QStringLiteral("请输入资讯标题。")); // please enter the article title
        return Field::Title;
    }
    const QString category = TrimSpaces(fields.category);
    if (!kSubmitCategories.contains(category)) {
        dialogs_.error(QStringLiteral("请选择正确的类别。")); // please choose a correct category
        return Field::Category;
    }
    InfoState &s = infoState();
    s.InfoCategory = category;
    s.LastInfoUrl = address;
    // The feed separates its fields by commas, so a title keeps none of its own.
    s.LastInfoTitle = QString(title).replace(QLatin1Char(','), QStringLiteral("，"));
    awaitingReply_ = true;
    send(QStringLiteral("/Info_Sugar/f_submit.asp"), {{QStringLiteral("?URL="), s.LastInfoUrl},
                                                      {QStringLiteral("&Title="), s.LastInfoTitle},
                                                      {QStringLiteral("&User="), programState().CurrentUser},
                                                      {QStringLiteral("&type="), s.InfoCategory}});
    emit requestBrowserShown();
    return std::nullopt;
}

void InfoSubmission::fetchTitle(const QString &address) {
    infoState().LastInfoUrl = TrimSpaces(address);
    fetchingTitle_ = true;
    if (!pages_.navigate(infoState().LastInfoUrl))
        dialogs_.message(QStringLiteral("网络问题，请重试")); // network problem, try again
}

void InfoSubmission::titlePageComplete() {
    if (!fetchingTitle_)
        return;
    const auto document = pages_.readDocument();
    if (!document)
        return;
    if (const auto problem = pages_.certificateProblem()) {
        // Trying again would meet the same certificate: say what is wrong with it.
        fetchingTitle_ = false;
        dialogs_.message(*problem, {}, Dialogs::Icon::Exclamation);
        return;
    }
    const QString text = TrimSpaces(document->toUpper());
    const QString open = QStringLiteral("<TITLE>");
    const QString close = QStringLiteral("</TITLE>");
    // A browser's own error pages say "找不到服务器" (server not found) or "语法错误" (syntax error).
    if (text.contains(QStringLiteral("找不到服务器")) || text.contains(QStringLiteral("语法错误")) ||
        (!text.contains(open) && !text.contains(close))) {
        fetchingTitle_ = false;
        dialogs_.message(QStringLiteral("获取失败，请重试")); // fetch failed, try again
        return;
    }
    emit titleFetched(strCut(text, open, close));
    fetchingTitle_ = false;
}

std::optional<bool> InfoSubmission::CheckInfoRecord(const QString &address) {
    const QString user = programState().CurrentUser;
    if (user == specialAccount())
        return true;
    const auto owned = database_.ownsArticle(address, user);
    if (!owned)
        dialogs_.message(database_.lastError());
    return owned;
}

bool InfoSubmission::mayChange(const Fields &fields, const QString &refusal) {
    const auto owned = CheckInfoRecord(fields.address);
    if (!owned)
        return false;
    if (!*owned) {
        dialogs_.message(refusal);
        return false;
    }
    InfoState &s = infoState();
    s.InfoCategory = TrimSpaces(fields.category);
    s.LastInfoUrl = TrimSpaces(fields.address);
    awaitingReply_ = true;
    return true;
}

void InfoSubmission::modify(const Fields &fields) {
    if (!mayChange(fields, QStringLiteral("不能修改别人的记录"))) // you cannot modify another user's record
        return;
    // The title goes as typed: only a new submission replaces its commas.
    send(QStringLiteral("/Info_Sugar/f_ModifyType.asp"),
         {{QStringLiteral("?type="), infoState().InfoCategory},
          {QStringLiteral("&URL="), infoState().LastInfoUrl},
          {QStringLiteral("&TITLE="), TrimSpaces(fields.title)}});
}

void InfoSubmission::remove(const Fields &fields) {
    if (!mayChange(fields, QStringLiteral("不能删除别人的记录"))) // you cannot delete another user's record
        return;
    send(QStringLiteral("/Info_Sugar/f_del.asp"), {{QStringLiteral("?URL="), infoState().LastInfoUrl}});
}

std::optional<InfoSubmission::Field> InfoSubmission::addCategory(const QString &category) {
    const QString name = TrimSpaces(category);
    // The service takes neither; say so here rather than send a request it refuses.
    if (name.isEmpty()) {
        dialogs_.error(QStringLiteral("请输入类别名称。")); // please enter the category name
        return Field::Category;
    }
    if (name.contains(QLatin1Char(','))) {
        dialogs_.error(QStringLiteral("类别名称不能包含逗号。")); // a category name cannot hold a comma
        return Field::Category;
    }
    infoState().InfoCategory = name;
    send(QStringLiteral("/Info_Sugar/f_addtype.asp"), {{QStringLiteral("?type="), name}});
    emit requestBrowserShown();
    return std::nullopt;
}

void InfoSubmission::deleteCategory(const QString &category) {
    const QString name = TrimSpaces(category);
    const auto inUse = database_.hasArticles(name);
    if (!inUse) {
        dialogs_.message(database_.lastError());
        return;
    }
    if (*inUse) {
        // the category still has articles; it cannot be deleted
        dialogs_.message(QStringLiteral("当前类别下面有文章，不能删除类别"));
        return;
    }
    infoState().InfoCategory = name;
    send(QStringLiteral("/Info_Sugar/f_delType.asp"), {{QStringLiteral("?type="), name}});
    emit requestBrowserShown();
}

void InfoSubmission::requestComplete() {
    const auto page = requests_.readReply();
    if (!page)
        return;
    // A failed request leaves no page; the request browser says so instead of showing nothing.
    emit requestPageArrived(requests_.failed() ? QStringLiteral("没有收到服务器的回复，请检查网络后重试。")
                                               : *page);
    if (!awaitingReply_)
        return;
    const QString text = TrimSpaces(*page);
    if (reportedReplies().contains(text))
        dialogs_.message(text);
    else
        emit requestBrowserShown(); // any other reply, a refusal among them, is not left unsaid
    awaitingReply_ = false;
}

} // namespace radirivo
