#pragma once

#include <QString>

namespace radirivo {

// Typed texts and reply texts lose only their leading and trailing spaces
// (U+0020): tabs and line breaks at either end are part of the text.
QString TrimSpaces(const QString &text);

} // namespace radirivo
