#pragma once

#include <QString>

namespace radirivo {

// Symmetric scrambling of the remembered password: applying it twice gives
// the text back. Each character is XORed with a draw in 30..100 from a fixed
// generator restarted at every call. Text outside ASCII gives the empty text.
QString ScramblePassword(const QString &text);

// A scrambled text may hold control characters, even the character with code
// 0, which a settings line cannot carry. In the file they are written as '%'
// and two hex digits ('%' itself as "%25", the space as "%20" since values are
// trimmed); every other character stands as it is.
QString encodeScrambledForSettings(const QString &scrambled);
QString decodeScrambledFromSettings(const QString &stored);

// The remembered password as the settings file keeps it, and back.
void WriteRememberedPassword(const QString &password);
QString ReadRememberedPassword();

} // namespace radirivo
