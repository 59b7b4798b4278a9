#pragma once

#include <QString>
#include <array>
#include <optional>

namespace radirivo {

// The program-wide login record and content stamps, alive for the whole run.
struct ProgramState {
    // Login state
    QString ServerBaseUrl;
    QString CurrentUser;
    bool LoggedIn = false;
    QString SavedPassword;
    // The password of this run's named login, trimmed, and after a password
    // change the new one: what the account's password now is. The old-password
    // check asks for it, since SavedPassword may be a placeholder or stale.
    std::optional<QString> LoginPassword;

    // Content stamps: the local ones from the settings file, the latest from
    // the version reply. Opaque texts, compared for equality only.
    QString LocalVersion;
    QString NavStamp;
    std::array<QString, 8> AdStamps;
    std::array<QString, 8> AdLinks;
    QString LatestNavStamp;
    std::array<QString, 8> LatestAdStamps;
    std::array<QString, 8> LatestAdLinks;
};

ProgramState &programState();

} // namespace radirivo
