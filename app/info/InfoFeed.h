#pragma once

#include "info/InfoDatabase.h"

#include <QString>
#include <optional>

namespace radirivo {

// Adds the article lines of an information reply (markers already removed) to
// the database in one transaction. Nothing when the database cannot be used;
// the reply is then dropped and the database says why.
std::optional<InfoDatabase::StoreCount> StoreInfoReply(InfoDatabase &database, const QString &payload);

} // namespace radirivo
