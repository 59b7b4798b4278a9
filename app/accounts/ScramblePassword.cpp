/*
 * Scrambles the remembered password with a fixed-seed pseudo-random XOR and percent-escapes the
 * result so it fits in a settings value. WriteRememberedPassword scrambles, then encodes.
 * ReadRememberedPassword decodes, then scrambles again, which undoes the XOR because the generator
 * restarts from the same seed on every call and its draws depend only on the character's position.
 */
#include "accounts/ScramblePassword.h"

#include "accounts/Settings.h"

#include <cstdint>

namespace radirivo {

namespace {

// splitmix64: small, fixed and the same on every machine.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : state_(seed) {}
    // Takes the top 53 bits of the mixed value, so the double is exact and strictly below 1.
    double uniform() { // in [0, 1)
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return double(z >> 11) * 0x1.0p-53;
    }

private:
    std::uint64_t state_;
};

constexpr std::uint64_t scrambleSeed = 0x52414449524956ull;

} // namespace

QString ScramblePassword(const QString &text) {
    Generator gen(scrambleSeed);
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // Any non-ASCII character makes the whole result empty, not just that character.
        if (c.unicode() > 0x7F)
            return {};
        int r;
        // Rejection loop: draws outside 30..100 are discarded, and since the loop never looks at
        // the text, the key stream is the same for every input.
        do {
            r = int(127.0 * gen.uniform());
        } while (r < 30 || r > 100);
        // r is at most 100 and c at most 0x7F, so the result stays within 0..0x7F.
        out.append(QChar(char16_t(r ^ c.unicode())));
    }
    return out;
}

QString encodeScrambledForSettings(const QString &scrambled) {
    QString out;
    for (QChar c : scrambled) {
        const char16_t u = c.unicode();
        // Example: code 0 becomes %00, '%' becomes %25 and 0x7F becomes %7F.
        if (u < 0x21 || u == 0x7F || u == u'%')
            out += QStringLiteral("%%1").arg(int(u), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

QString decodeScrambledFromSettings(const QString &stored) {
    auto hex = [](QChar c) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return int(u - u'0');
        if (u >= u'A' && u <= u'F')
            return int(u - u'A' + 10);
        if (u >= u'a' && u <= u'f')
            return int(u - u'a' + 10);
        return -1;
    };
    QString out;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        // A '%' not followed by two hex digits is kept literally.
        if (stored[i] == QLatin1Char('%') && i + 2 < stored.size() && hex(stored[i + 1]) >= 0 &&
            hex(stored[i + 2]) >= 0) {
            out += QChar(char16_t(hex(stored[i + 1]) * 16 + hex(stored[i + 2])));
            i += 2;
            continue;
        }
        out += stored[i];
    }
    return out;
}

void WriteRememberedPassword(const QString &password) {
    WriteSetting(QStringLiteral("main"), QStringLiteral("PassWord"),
                 encodeScrambledForSettings(ScramblePassword(password)));
}

QString ReadRememberedPassword() {
    // An absent key reads as empty, which decodes and scrambles back to empty.
    return ScramblePassword(
        decodeScrambledFromSettings(ReadSetting(QStringLiteral("MAIN"), QStringLiteral("PassWord"), {})));
}

} // namespace radirivo
