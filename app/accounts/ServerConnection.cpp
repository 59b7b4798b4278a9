/*
 * Chooses the web service address and an extra certificate authority file for this run, installs
 * them in the program-wide ServiceTrust and reports what could not be used. ReadServerSettings
 * takes the environment before config.ini for each value and validates only the address, with
 * CheckServerBaseUrl. SetUpServerConnection adds a problem when the CA file fails to load. Each
 * problem is shown as a warning message before the address is returned.
 */
#include "accounts/ServerConnection.h"

#include "accounts/Settings.h"
#include "platform/Dialogs.h"
#include "platform/ServiceTrust.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace radirivo {

namespace {

const QString serverSection = QStringLiteral("server");

} // namespace

std::optional<QString> CheckServerBaseUrl(const QString &text, QString *why) {
    QString base = text.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // StrictMode rejects malformed escapes; a literal space is refused by the separate check.
    if (!url.isValid() || base.contains(QLatin1Char(' '))) {
        *why = QStringLiteral("不是有效的网址"); // not a valid address
        return std::nullopt;
    }
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        *why = QStringLiteral("只能是 http:// 或 https:// 开头的地址"); // only http:// or https://
        return std::nullopt;
    }
    if (url.host().isEmpty()) {
        *why = QStringLiteral("缺少主机名"); // no host name
        return std::nullopt;
    }
    // A query or fragment would end up in front of the appended path and keys.
    if (url.hasQuery() || url.hasFragment()) {
        *why = QStringLiteral("不能带“?”或“#”部分"); // no "?" or "#" part
        return std::nullopt;
    }
    if (!url.userInfo().isEmpty()) {
        *why = QStringLiteral("不能带用户名或密码"); // no user name or password in it
        return std::nullopt;
    }
    return base;
}

ServerSettings ReadServerSettings() {
    ServerSettings s;
    // The build-time default is stripped of trailing slashes below but never passed through
    // CheckServerBaseUrl.
    const QString fallback = QStringLiteral(RADIRIVO_SERVER_URL);
    QString named, source;
    // An empty or all-space environment value counts as unset and lets config.ini decide.
    if (const QString env = qEnvironmentVariable("RADIRIVO_SERVER").trimmed(); !env.isEmpty()) {
        named = env;
        source = QStringLiteral("环境变量 RADIRIVO_SERVER"); // the environment variable
    } else if (const QString file = ReadWholeSetting(serverSection, QStringLiteral("url")).trimmed();
               !file.isEmpty()) {
        named = file;
        source = QStringLiteral("config.ini 的 [server] url");
    }
    s.baseUrl = fallback;
    while (s.baseUrl.endsWith(QLatin1Char('/')))
        s.baseUrl.chop(1);
    // An invalid named address falls back to the default, not to the next source; the message
    // quotes the rejected text and the default now in use.
    if (!named.isEmpty()) {
        QString why;
        if (const auto checked = CheckServerBaseUrl(named, &why)) {
            s.baseUrl = *checked;
        } else {
            // "The server address "%1" in %2 cannot be used (%3); the program uses %4."
            s.problems.append(QStringLiteral("%1 中的服务器地址“%2”不能使用（%3），程序改用 %4。")
                                  .arg(source, named, why, s.baseUrl));
        }
    }

    // The CA file is taken as named; whether it can be read is found out only when
    // SetUpServerConnection loads it.
    if (const QString env = qEnvironmentVariable("RADIRIVO_CA_FILE").trimmed(); !env.isEmpty()) {
        s.caFile = env;
        s.caFileSource = QStringLiteral("环境变量 RADIRIVO_CA_FILE");
    } else if (const QString file = ReadWholeSetting(serverSection, QStringLiteral("ca-file")).trimmed();
               !file.isEmpty()) {
        // A relative name is read beside config.ini, wherever the program was started from.
        s.caFile = QFileInfo(file).isAbsolute()
                       ? file
                       : QDir(QFileInfo(ConfigFilePath).absolutePath()).filePath(file);
        s.caFileSource = QStringLiteral("config.ini 的 [server] ca-file");
    }
    return s;
}

QString SetUpServerConnection(Dialogs &dialogs) {
    ServerSettings s = ReadServerSettings();
    ServiceTrust &trust = ServiceTrust::program();
    trust.setService(QUrl(s.baseUrl));
    // Clears any earlier authorities first, so a failed load leaves only the system store trusted.
    trust.setAuthorities({});
    if (!s.caFile.isEmpty()) {
        QString why;
        if (!trust.loadAuthorities(s.caFile, &why)) {
            // "The certificate authority file %1 (%2) cannot be used: %3. Only the
            // system's certificate store is trusted."
            s.problems.append(QStringLiteral("证书机构文件 %1（%2）不能使用：%3。程序只信任系统的证书库。")
                                  .arg(QDir::toNativeSeparators(s.caFile), s.caFileSource, why));
        }
    }
    for (const QString &problem : s.problems)
        dialogs.message(problem, {}, Dialogs::Icon::Exclamation);
    return s.baseUrl;
}

} // namespace radirivo
