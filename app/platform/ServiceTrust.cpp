#include "platform/ServiceTrust.h"

#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>

namespace radirivo {

namespace {

// A CA file is a handful of certificates; anything this large is not one.
constexpr qint64 maxCaFileBytes = 4 * 1024 * 1024;

int effectivePort(const QUrl &url) {
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

} // namespace

ServiceTrust &ServiceTrust::program() {
    static ServiceTrust trust;
    return trust;
}

bool ServiceTrust::loadAuthorities(const QString &caFile, QString *why) {
    setAuthorities({});
    const QFileInfo info(caFile);
    QFile file(caFile);
    if (info.isDir()) {
        *why = QStringLiteral("这是一个文件夹，不是证书文件"); // a folder, not a certificate file
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("无法读取（%1）").arg(file.errorString()); // cannot be read
        return false;
    }
    if (file.size() > maxCaFileBytes) {
        *why = QStringLiteral("文件过大，不是证书文件"); // too large to be a certificate file
        return false;
    }
    QList<QSslCertificate> found;
    for (const QSslCertificate &c : QSslCertificate::fromData(file.readAll(), QSsl::Pem)) {
        if (!c.isNull())
            found.append(c);
    }
    if (found.isEmpty()) {
        *why = QStringLiteral("其中没有 PEM 格式的证书"); // it holds no PEM certificate
        return false;
    }
    setAuthorities(found);
    return true;
}

void ServiceTrust::setAuthorities(const QList<QSslCertificate> &authorities) {
    authorities_ = authorities;
}

bool ServiceTrust::reachesService(const QUrl &url) const {
    return !service_.host().isEmpty() && url.scheme().compare(service_.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(service_.host(), Qt::CaseInsensitive) == 0 &&
           effectivePort(url) == effectivePort(service_);
}

QSslConfiguration ServiceTrust::configurationFor(const QUrl &url) const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!authorities_.isEmpty() && reachesService(url)) {
        // Naming any authority ends Qt's loading of the system's store on demand,
        // so the store is named along with them: they add to it, never replace it.
        // It is read once, when a request first needs it.
        static const QList<QSslCertificate> systemStore = QSslConfiguration::systemCaCertificates();
        configuration.setCaCertificates(systemStore + authorities_);
    }
    return configuration;
}

void ServiceTrust::apply(QNetworkRequest &request) const {
    if (!authorities_.isEmpty() && reachesService(request.url()))
        request.setSslConfiguration(configurationFor(request.url()));
}

bool ServiceTrust::vouchesFor(const QUrl &url, const QList<QSslCertificate> &chain) const {
    if (authorities_.isEmpty() || !reachesService(url) || chain.isEmpty())
        return false;
    // Checked as an untrusted chain: the one fault left, when all else holds, is
    // that it ends at a self-signed authority, and the only such certificates
    // here are the service's own.
    const QList<QSslError> errors =
        QSslCertificate::verify(QList<QSslCertificate>{chain.first()} + authorities_, url.host());
    return !errors.isEmpty() && std::all_of(errors.begin(), errors.end(), [](const QSslError &e) {
        return e.error() == QSslError::SelfSignedCertificateInChain;
    });
}

QString ServiceTrust::describeFailure(const QUrl &url, const QList<QSslError> &errors,
                                      const QString &errorText) const {
    const QString address =
        url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
            .toString();
    QStringList reasons;
    bool unknownAuthority = false;
    for (const QSslError &e : errors) {
        QString reason;
        switch (e.error()) {
        case QSslError::CertificateExpired:
            reason = QStringLiteral("服务器的证书已过期"); // the certificate has expired
            break;
        case QSslError::CertificateNotYetValid:
            // not valid yet (check this computer's date and time)
            reason = QStringLiteral("服务器的证书尚未生效（请检查本机的日期和时间）");
            break;
        case QSslError::HostNameMismatch:
            // the certificate was not issued for this host name
            reason = QStringLiteral("服务器的证书不是为主机名 %1 签发的").arg(url.host());
            break;
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            unknownAuthority = true;
            // issued by an authority this computer does not trust
            reason = QStringLiteral("服务器的证书由本机不信任的证书机构签发");
            break;
        case QSslError::CertificateRevoked:
            reason = QStringLiteral("服务器的证书已被吊销"); // revoked
            break;
        default:
            reason = e.errorString();
            break;
        }
        if (!reasons.contains(reason))
            reasons.append(reason);
    }
    if (reasons.isEmpty())
        reasons.append(errorText.isEmpty() ? QStringLiteral("安全连接握手失败") : errorText);
    // "Cannot connect securely to the server ...: ..."
    QString text =
        QStringLiteral("无法安全连接服务器 %1：%2。").arg(address, reasons.join(QStringLiteral("；")));
    if (unknownAuthority && reachesService(url)) {
        // "If the server uses a certificate authority of its own, name that authority's
        // certificate file (PEM) with ca-file in the [server] section of config.ini, or
        // in the environment variable RADIRIVO_CA_FILE."
        text += QStringLiteral("如果服务器使用自己的证书机构，请在 config.ini 的 [server] 一节用 ca-file "
                               "指定该机构的证书文件（PEM），或设置环境变量 RADIRIVO_CA_FILE。");
    }
    return text;
}

CertificateNotice &CertificateNotice::program() {
    static CertificateNotice notice;
    return notice;
}

void CertificateNotice::sayOnce(const QString &text) {
    if (said_.contains(text))
        return;
    said_.insert(text);
    const auto show = [this, text] {
        if (dialogs_)
            dialogs_->message(text, {}, Dialogs::Icon::Exclamation);
        else
            qWarning("radirivo: %s", qUtf8Printable(text));
    };
    if (QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), show);
    else
        show();
}

} // namespace radirivo
