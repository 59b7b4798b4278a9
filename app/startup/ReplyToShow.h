#pragma once

#include <QString>
#include <optional>

namespace radirivo {

// The replies on the main window's request browser that are shown to the user
// as they stand: the upload's two and the account check's two. Any other reply
// shows nothing.
std::optional<QString> replyToShow(const QString &replyText);

} // namespace radirivo
