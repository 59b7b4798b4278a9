#include "readings/ReadingUpload.h"

#include "accounts/ServerExchange.h"
#include "platform/ExchangeChannel.h"
#include "platform/GbkText.h"
#include "platform/RequestLimiter.h"
#include "readings/ReadingStore.h"

namespace radirivo {

namespace {

const QString uploadPath = QStringLiteral("/info_Sugar/f_UpdateTestData.asp");

} // namespace

ReadingUpload::ReadingUpload(const ProgramState &state, RequestLimiter &limit, Dialogs &dialogs,
                             ExchangeChannel &browser, const ReadingStore &store, QObject *parent)
    : QObject(parent), state_(state), limit_(limit), dialogs_(dialogs), browser_(browser), store_(store) {
    connect(&browser_, &ExchangeChannel::documentComplete, this, &ReadingUpload::pageComplete);
}

void ReadingUpload::UploadReadings() {
    if (limit_.refused()) {
        // "Too frequent, please upload again after 1 minute"
        dialogs_.message(QStringLiteral("操作过于频繁,请1分钟以后再上传"));
        return;
    }
    // Before the account test: a refused attempt starts the wait too.
    limit_.set();
    if (!state_.LoggedIn) {
        // "Please register a user name first, otherwise the program cannot recognise your data"
        dialogs_.message(QStringLiteral("请先注册一个用户名，否则程序无法识别您的数据"));
        if (openRegistration)
            openRegistration();
        return;
    }
    // Both files whole, the fasting series first; a file that cannot be read
    // stops the upload before anything is sent.
    QStringList texts;
    for (SeriesKind kind : {SeriesKind::Fasting, SeriesKind::PostMeal}) {
        QByteArray bytes;
        QString error;
        if (!readFileBytes(store_.seriesPath(kind), &bytes, &error)) {
            dialogs_.error(QStringLiteral("操作失败")); // "operation failed"
            return;
        }
        texts << TrimSpaces(fromGbk(bytes));
    }
    SendRequest(browser_, BuildRequestUrl(state_.ServerBaseUrl, uploadPath,
                                          {{QStringLiteral("?USER="), state_.CurrentUser},
                                           {QStringLiteral("&beforEateValue="), texts.at(0)},
                                           {QStringLiteral("&afterEateValue="), texts.at(1)}}));
}

void ReadingUpload::pageComplete(const QUrl &url) {
    if (browser_.failed() && url.path().endsWith(uploadPath, Qt::CaseInsensitive))
        dialogs_.message(
            QStringLiteral("发生错误，请稍后重试")); // "An error occurred, please try again later"
}

} // namespace radirivo
