#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace radirivo::test {

// A throwaway certificate authority, made with the openssl command in a folder
// that goes with it, and the server certificates it issues.
class TestAuthority {
public:
    struct ServerFiles {
        QString certificate; // PEM
        QString key;         // PEM, unencrypted
    };

    TestAuthority();

    // The authority's certificate (PEM): what a CA file names.
    QString caFile() const { return folder_.filePath(QStringLiteral("ca.pem")); }
    QString folder() const { return folder_.path(); }

    // A server certificate for altNames (subjectAltName entries such as
    // "IP:127.0.0.1" or "DNS:localhost"), valid from now for days; a negative
    // count gives one that has already expired.
    ServerFiles issue(const QStringList &altNames, int days = 2);

private:
    bool openssl(const QStringList &arguments);

    QTemporaryDir folder_;
    int issued_ = 0;
};

} // namespace radirivo::test
