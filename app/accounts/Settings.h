#pragma once

#include <QString>
#include <optional>

namespace radirivo {

// Full path of "config.ini", set first thing at start.
inline QString ConfigFilePath;

// Values are read as a 100-byte buffer would hold them: at most 99 bytes of GBK.
constexpr int settingValueBytes = 99;

// The value of key in section of the settings file (names compare without
// regard to case), or defaultValue when the file or the key is missing.
QString ReadSetting(const QString &section, const QString &key, const QString &defaultValue);

// The whole value of a key, uncut: for the settings of the [server] section (an
// address, a path), which a 100-byte buffer would cut. Empty when missing.
QString ReadWholeSetting(const QString &section, const QString &key);

// Writes the key, creating the file, the section or the key as needed; every
// other line of the file keeps its bytes. The file is replaced atomically.
// Returns false on failure, which callers are free to ignore; a settings file
// that is there but cannot be read is a failure and is left as it is.
bool WriteSetting(const QString &section, const QString &key, const QString &value);

// The same, on a file named explicitly. readProfileValue gives the whole value,
// or nothing when the file or the key is missing.
std::optional<QString> readProfileValue(const QString &path, const QString &section, const QString &key);
QString readProfileString(const QString &path, const QString &section, const QString &key,
                          const QString &defaultValue);
bool writeProfileString(const QString &path, const QString &section, const QString &key,
                        const QString &value);

} // namespace radirivo
