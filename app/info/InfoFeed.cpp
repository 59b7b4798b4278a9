/*
 * Connects the information views to the service and the local store: refresh and RequestInfo ask
 * for a category's articles within the shared request limit, handleReply stores what arrives, and
 * BuildHomePage writes and shows the page. InfoCategory in the shared info state carries the
 * category from refresh to the request.
 */
#include "info/InfoFeed.h"

#include "accounts/ProgramState.h"
#include "accounts/ServerExchange.h"
#include "info/InfoState.h"
#include "platform/Dialogs.h"
#include "platform/ExchangeChannel.h"
#include "platform/PageHost.h"
#include "platform/ProgramFolder.h"
#include "platform/RequestLimiter.h"

namespace radirivo {

std::optional<InfoDatabase::StoreCount> StoreInfoReply(InfoDatabase &database, const QString &payload) {
    return database.addArticles(ParseInfoArticles(payload));
}

InfoFeed::InfoFeed(PageHost &host, InfoDatabase &database, View view)
    : host_(host), database_(database), view_(std::move(view)) {}

const QStringList &InfoFeed::categories() {
    static const QStringList names = {QStringLiteral("饮食"), QStringLiteral("运动"), QStringLiteral("药物")};
    return names;
}

int InfoFeed::tabOf(const QString &category) {
    const qsizetype i = categories().indexOf(category);
    // Tabs 3 to 5 hold the categories in list order, so "运动" gives 4.
    return i < 0 ? -1 : int(i) + 3;
}

QString InfoFeed::pageFile() {
    return programFile(homePageFileName());
}

void InfoFeed::refresh(const QString &category) {
    RequestLimiter &limit = host_.LastRequestTime();
    if (limit.refused()) {
        host_.dialogs().message(QStringLiteral("请不要频繁刷新")); // do not refresh so often
        return;
    }
    // The limit is set before sending, so a second click within the limit is refused even while
    // the first request is still out.
    limit.set();
    // RequestInfo reads InfoCategory, so it must be set first.
    infoState().InfoCategory = category;
    RequestInfo();
}

void InfoFeed::RequestInfo() {
    if (host_.pageBusy()) {
        host_.dialogs().message(QStringLiteral("正在同步,请稍候...")); // synchronising, please wait
        return;
    }
    SendRequest(host_.requestBrowser(),
                BuildRequestUrl(programState().ServerBaseUrl, QStringLiteral("/info_Sugar/f_GetInfo.asp"),
                                {{QStringLiteral("?type="), infoState().InfoCategory}}));
}

void InfoFeed::handleReply(const QString &replyText) {
    const auto payload = InfoReplyPayload(replyText);
    // A reply without an information payload is ignored here, with no message.
    if (!payload)
        return;
    if (!StoreInfoReply(database_, *payload)) {
        database_.reportFailureOnce(host_.dialogs());
        return;
    }
    // Only the category on screen is written again; another view keeps its content.
    const int tab = view_.currentTab();
    // Tab 4, for example, rewrites the page of categories().at(1), "运动"; on any other tab the
    // articles are only stored.
    if (tab >= 3 && tab <= 5)
        BuildHomePage(categories().at(tab - 3));
}

HomePageResult InfoFeed::showCategory(const QString &category) {
    host_.LastRequestTime().clear();
    return BuildHomePage(category);
}

HomePageResult InfoFeed::BuildHomePage(const QString &category) {
    // PageBusy stays set while the page is written, so RequestInfo refuses meanwhile; every case
    // reaches the reset below, as nothing returns early.
    host_.setPageBusy(true);
    const std::optional<QString> own =
        view_.personal() ? std::optional<QString>(programState().CurrentUser) : std::nullopt;
    QString why;
    // Qualified because the member of the same name hides the free function.
    const HomePageResult result = radirivo::BuildHomePage(database_, category, own, pageFile(), &why);
    switch (result) {
    case HomePageResult::Written:
        view_.showPage(pageFile());
        break;
    case HomePageResult::NoArticles:
        break;
    case HomePageResult::DatabaseFailed:
        database_.reportFailureOnce(host_.dialogs());
        break;
    case HomePageResult::WriteFailed:
        host_.dialogs().message(why);
        break;
    }
    host_.setPageBusy(false);
    return result;
}

} // namespace radirivo
