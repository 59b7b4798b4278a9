#include "info/InfoFeed.h"

namespace radirivo {

std::optional<InfoDatabase::StoreCount> StoreInfoReply(InfoDatabase &database, const QString &payload) {
    return database.addArticles(ParseInfoArticles(payload));
}

} // namespace radirivo
