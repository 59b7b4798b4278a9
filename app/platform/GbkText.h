#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace radirivo {

// The application's text files are GBK without a byte-order mark.
QByteArray toGbk(const QString &text);
// Nothing when the text holds a character GBK cannot encode.
std::optional<QByteArray> toGbkStrict(const QString &text);
QString fromGbk(const QByteArray &bytes);

// Reads a whole file. On failure *error holds the system's description.
bool readFileBytes(const QString &path, QByteArray *out, QString *error);

// Replaces a file so that readers see either the old or the new content, never
// a mix: a temporary file in the same folder is written, flushed to disk and
// renamed over the old one. On failure the old file is untouched.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error);

// The longest head of the text whose GBK form fits in maxBytes, never cutting
// a character in half (fixed-size fields, buffer-limited values).
QString cutToGbkBytes(const QString &text, int maxBytes);

} // namespace radirivo
