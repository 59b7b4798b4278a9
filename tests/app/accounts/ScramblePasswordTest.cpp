/*
 * Checks the password scrambler in both directions. Applying it twice gives back the original
 * text, keeps the length, and turns ASCII into ASCII. Text with any character outside ASCII gives
 * the empty text. The settings encoding stores control characters as printable ASCII, and decoding
 * restores them exactly.
 */
#include "accounts/ScramblePassword.h"

#include <gtest/gtest.h>

using namespace radirivo;

namespace {

TEST(ScramblePassword, IsItsOwnInverseAndKeepsLength) {
    for (const QString &text : {QString(), QString("a"), QString("Passw0rd!"), QString(" spaces in ")}) {
        const QString once = ScramblePassword(text);
        EXPECT_EQ(once.size(), text.size());
        EXPECT_EQ(ScramblePassword(once), text);
        for (QChar c : once)
            EXPECT_LT(c.unicode(), 0x80) << "ASCII stays ASCII";
    }
    EXPECT_NE(ScramblePassword("Passw0rd!"), "Passw0rd!");
    EXPECT_EQ(ScramblePassword("aaaa"), ScramblePassword("aaaa")) << "same sequence every call";
}

TEST(ScramblePassword, TextOutsideAsciiGivesTheEmptyText) {
    EXPECT_EQ(ScramblePassword("ab密码"), QString());
}

TEST(ScramblePassword, SettingsEncodingRoundTripsControlCharacters) {
    const QString raw = QString(QChar(0)) + "a%b c\t\r\n" + QChar(0x7F);
    const QString stored = encodeScrambledForSettings(raw);
    for (QChar c : stored)
        EXPECT_TRUE(c.unicode() > 0x20 && c.unicode() < 0x7F) << int(c.unicode());
    EXPECT_EQ(decodeScrambledFromSettings(stored), raw);
    // Text with no encoded characters decodes to itself.
    EXPECT_EQ(decodeScrambledFromSettings("plain"), "plain");
}

} // namespace
