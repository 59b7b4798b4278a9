#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace radirivo {

class Dialogs;

// Where the web service is and which certificate authority vouches for it.
// Each comes from the first of these that names it: the environment
// (RADIRIVO_SERVER, RADIRIVO_CA_FILE), config.ini's [server] section (url,
// ca-file), the build's default address and the system's certificate store.
// A value named but unusable is not passed over for the next source, which
// its owner did not mean: it is said, and the default is used.
struct ServerSettings {
    QString baseUrl; // http or https with a host, no "/" at the end
    QString caFile;  // PEM certificates trusted for the service; empty for none
    QString caFileSource;
    QStringList problems; // each value that is not used, said to the user
};

// The base address in text, without "/" at its end; nothing, with why, unless
// it is an http or https address with a host and without query or fragment
// (the endpoints' paths and queries are appended to it).
std::optional<QString> CheckServerBaseUrl(const QString &text, QString *why);

ServerSettings ReadServerSettings();

// Settles the service for this run: its address, and the trust every channel
// applies to it (ServiceTrust); tells the user through dialogs about each value
// that could not be used. Returns ServerBaseUrl.
QString SetUpServerConnection(Dialogs &dialogs);

} // namespace radirivo
