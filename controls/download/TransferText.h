#pragma once

#include <QLocale>
#include <QString>
#include <optional>

namespace radirivo::download {

// Rounds to the nearest whole number, ties to the even neighbour (2.5 -> 2, 3.5 -> 4),
// as the percentages and the speed text round.
double roundHalfEven(double value);

// The transfer speed as the Rate event shows it: "512 Bytes/S", "1.5 KB/S"; empty
// outside 0..1023 and 1024..1048575 bytes per second. The decimal separator is the
// locale's.
QString speedText(double bytesPerSecond, const QLocale &locale = QLocale());

// The time left as the TimeLeft event shows it: "59 sec", "1 min 1 sec", "1 hr 0 min".
QString timeText(float seconds);

// The target name when KeepType is on: the stem of saveLocation up to its dot, followed
// by the extension of url, each dot searched for in the last six characters
// ("/tmp/file1.tmp" and ".../AD_1.JPG" give "/tmp/file1.JPG"). Nothing when url is
// shorter than six characters, where that search cannot start.
std::optional<QString> keepTypeName(const QString &url, const QString &saveLocation);

} // namespace radirivo::download
