/*
 * Keeps the banner pictures and the navigation page current. Each Timer2 tick rereads the recorded
 * stamps from config.ini and compares them with the latest stamps in ProgramState. It then passes
 * at most the page and one picture to fetch, which tags the file for DownloadToFile.
 * DownloadToFile drives dl1 and lets window events run through yield, during which dl1_DLComplete
 * marks the transfer complete. Only then is the file moved into place and its new stamp written,
 * so the next tick sees it as current.
 */
#include "info/AdContent.h"

#include "accounts/ProgramState.h"
#include "accounts/Settings.h"
#include "download/DownLoadControl.h"
#include "platform/GbkText.h"
#include "platform/ServiceTrust.h"
#include "platform/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace radirivo {

namespace {

QString stampKey(int n) {
    return QStringLiteral("ADnum_%1").arg(n);
}

QString linkKey(int n) {
    return QStringLiteral("ADurl_%1").arg(n);
}

} // namespace

QString AdContent::pictureFile(int n) {
    return QStringLiteral("AD_%1.JPG").arg(n);
}

QString AdContent::navPageFile() {
    return QStringLiteral("Nav.htm");
}

QString AdContent::defaultLink(const QString &serverBaseUrl) {
    return serverBaseUrl + QLatin1Char('/') + navPageFile();
}

QString AdContent::bannerLink(const QString &link, const QString &serverBaseUrl) {
    return TrimSpaces(link).isEmpty() ? defaultLink(serverBaseUrl) : link;
}

// Example: code 3 gives the server-timed-out text, while a code missing from the table, such as
// 404, gives nothing, and dl1_DLECode then leaves the status label alone.
std::optional<QString> AdContent::DLECodeText(qint32 code) {
    static const std::pair<qint32, const char *> texts[] = {
        {1, "Error Code - [1] Uknown Error!"},
        {2, "Error Code - [2] File Doesn't Exist!"},
        {3, "Error Code - [3] Server Timed Out!"},
        {4, "Error Code - [4] Download Was Cancelled By User!"},
        {5, "Error Code - [5] No Connection Present!"},
        {6, "Error Code - [6] Internal Server Error!"},
        {401, "Error Code - [401] Unauthorized Access!"},
        {403, "Error Code - [403] Access Denied!"},
    };
    for (const auto &[known, text] : texts) {
        if (known == code)
            return QString::fromLatin1(text);
    }
    return std::nullopt;
}

AdContent::AdContent(ProgramState &state, download::DownLoadControl &dl1, QTimer &Timer2, QString folder,
                     QObject *parent)
    : QObject(parent), state_(state), dl1_(dl1), Timer2_(Timer2), folder_(std::move(folder)) {
    connect(&dl1_, &download::DownLoadControl::DLComplete, this, &AdContent::dl1_DLComplete);
    connect(&dl1_, &download::DownLoadControl::DLECode, this, &AdContent::dl1_DLECode);
    // Every tick may meet the same certificate again: the notice says it once.
    connect(&dl1_, &download::DownLoadControl::SecureConnectionFailed, this,
            [](const QUrl &url, const QList<QSslError> &errors, const QString &errorText) {
                CertificateNotice::program().sayOnce(
                    ServiceTrust::program().describeFailure(url, errors, errorText));
            });
}

void AdContent::yield() {
    // With no callback set, yield does nothing and no events run at these points.
    if (letEventsRun)
        letEventsRun();
}

void AdContent::LoadAdSettings() {
    state_.NavStamp = ReadSetting(QStringLiteral("version"), QStringLiteral("Nav"), {});
    for (int n = 0; n < pictureCount; ++n) {
        const auto i = static_cast<size_t>(n);
        state_.AdStamps[i] = ReadSetting(QStringLiteral("logo"), stampKey(n), {});
        state_.AdLinks[i] = ReadSetting(QStringLiteral("logo"), linkKey(n), {});
    }
}

void AdContent::Timer2_Timer() {
    if (downloadBusy_)
        return;
    // The stamps are read afresh each tick, so a stamp written by the last fetch already counts as
    // current below.
    LoadAdSettings();
    yield();

    const QString latestNav = TrimSpaces(state_.LatestNavStamp);
    // The page is fetched only when the service announced a non-empty stamp that differs from the
    // recorded one, both compared with spaces trimmed.
    if (TrimSpaces(state_.NavStamp) != latestNav && !latestNav.isEmpty())
        fetch(Fetching::NavPage, state_.ServerBaseUrl + QLatin1Char('/') + navPageFile(),
              folder_ + QLatin1Char('/') + navPageFile());

    std::optional<int> chosen;
    for (int n = 0; n < pictureCount; ++n) {
        // Picture 7 is looked at once more, on the tick that ends the refresh.
        if (n == pictureCount - 1)
            Timer2_.stop();
        const auto i = static_cast<size_t>(n);
        // Example: if pictures 0 and 1 match and 2 does not, picture 2 is chosen, and once its
        // stamp is written the next tick passes over it.
        if (state_.LatestAdStamps[i] != state_.AdStamps[i]) {
            chosen = n;
            break;
        }
    }
    if (chosen) {
        currentAdIndex_ = *chosen;
        fetch(Fetching::Picture, state_.ServerBaseUrl + QStringLiteral("/AD/") + pictureFile(*chosen),
              folder_ + QLatin1Char('/') + pictureFile(*chosen));
    }
}

void AdContent::fetch(Fetching what, const QString &remote, const QString &local) {
    // fetching_ is set only for the span of DownloadToFile, which reads it to know which stamp to
    // record.
    fetching_ = what;
    DownloadToFile(remote, local);
    fetching_ = Fetching::Nothing;
}

void AdContent::DownloadToFile(const QString &remote, const QString &local) {
    // A paused or running transfer on dl1 makes this call skip the file; its stamp stays old, so
    // it still counts as out of date.
    if (dl1_.CPause() || dl1_.InDL())
        return;
    dl1_.setURL(remote);
    dl1_.setSslConfiguration(ServiceTrust::program().configurationFor(QUrl(remote)));
    downloadBusy_ = true;
    dl1_.GetFileInformation();
    // A reported size under one byte ends the fetch here with the busy flag cleared, so later
    // ticks can try again.
    if (dl1_.FileSize() < 1) {
        downloadBusy_ = false;
        return;
    }
    // Cleared before DownLoad, so only a DLComplete for this transfer, delivered during the
    // following yield, lets the file be moved into place.
    completed_ = false;
    dl1_.DownLoad();
    yield();

    const QString temporary = dl1_.SaveLocation();
    if (!QFileInfo(temporary).isFile())
        return;
    // What a failed transfer left is only part of the file: the destination
    // keeps the whole one it has, and its stamp stays old so it is fetched again.
    QByteArray bytes;
    QString why;
    if (completed_ && readFileBytes(temporary, &bytes, &why) && writeFileAtomically(local, bytes, &why)) {
        // Recorded once the file is in place, and only for the file fetched.
        if (fetching_ == Fetching::Picture) {
            const auto k = static_cast<size_t>(currentAdIndex_);
            WriteSetting(QStringLiteral("logo"), stampKey(currentAdIndex_), state_.LatestAdStamps[k]);
            WriteSetting(QStringLiteral("logo"), linkKey(currentAdIndex_), state_.LatestAdLinks[k]);
        } else if (fetching_ == Fetching::NavPage && !state_.LatestNavStamp.isEmpty()) {
            WriteSetting(QStringLiteral("version"), QStringLiteral("Nav"), state_.LatestNavStamp);
        }
    }
    yield();
    // The temporary file is removed whether or not it was moved into place.
    QFile::remove(temporary);
}

void AdContent::dl1_DLComplete() {
    // Apart from the empty-size case, this is where downloadBusy_ is cleared, so the next tick can
    // fetch again.
    completed_ = true;
    yield();
    downloadBusy_ = false;
    yield();
}

void AdContent::dl1_DLECode(qint32 code) {
    if (const auto text = DLECodeText(code); text && showDownloadStatus)
        showDownloadStatus(*text);
}

} // namespace radirivo
