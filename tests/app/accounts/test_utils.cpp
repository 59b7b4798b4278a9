/*
 * Checks small helpers from accounts. The MD5 hex adapter is compared with Qt's digest and tested
 * on GBK text, the password scrambler and its settings encoding are checked to round-trip, and the
 * taskbar height is computed from the screen and work-area rectangles.
 */
#include "accounts/Md5Hex.h"
#include "accounts/ScramblePassword.h"
#include "accounts/TaskbarHeight.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace radirivo;

namespace {

// The digest itself is tested in tests/common; these check the adapter.
TEST(Md5Hex, PaddingBoundariesAgreeWithQtsDigest) {
    // Lengths around the 56- and 64-byte block edges exercise the padding.
    for (int len : {55, 56, 57, 63, 64, 65, 119, 120, 128}) {
        const QByteArray bytes(len, 'x');
        EXPECT_EQ(md5HexOfBytes(bytes),
                  QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()))
            << len;
    }
}

TEST(Md5Hex, ChineseTextHashesItsGbkBytes) {
    // Md5Hex hashes the GBK encoding of its text; those bytes are given here in hex.
    EXPECT_EQ(Md5Hex("密码"), md5HexOfBytes(QByteArray::fromHex("c3dcc2eb")));
}

TEST(ScramblePassword, IsItsOwnInverseAndKeepsLength) {
    for (const QString &text : {QString(), QString("a"), QString("Passw0rd!"), QString(" spaces in ")}) {
        const QString once = ScramblePassword(text);
        // The scramble maps character for character, so the length is kept and a second pass
        // restores the text.
        EXPECT_EQ(once.size(), text.size());
        EXPECT_EQ(ScramblePassword(once), text);
        for (QChar c : once)
            EXPECT_LT(c.unicode(), 0x80) << "ASCII stays ASCII";
    }
    EXPECT_NE(ScramblePassword("Passw0rd!"), "Passw0rd!");
    EXPECT_EQ(ScramblePassword("aaaa"), ScramblePassword("aaaa")) << "same sequence every call";
}

TEST(ScramblePassword, TextOutsideAsciiGivesTheEmptyText) {
    // A single character beyond ASCII empties the whole result, not just that character.
    EXPECT_EQ(ScramblePassword("ab密码"), QString());
}

TEST(ScramblePassword, SettingsEncodingRoundTripsControlCharacters) {
    // The raw text mixes NUL, '%', a space, a tab, CR, LF and DEL.
    const QString raw = QString(QChar(0)) + "a%b c\t\r\n" + QChar(0x7F);
    const QString stored = encodeScrambledForSettings(raw);
    for (QChar c : stored)
        EXPECT_TRUE(c.unicode() > 0x20 && c.unicode() < 0x7F) << int(c.unicode());
    EXPECT_EQ(decodeScrambledFromSettings(stored), raw);
    // Text with nothing encoded in it passes through unchanged.
    EXPECT_EQ(decodeScrambledFromSettings("plain"), "plain");
}

TEST(TaskbarHeight, FromScreenAndWorkArea) {
    struct Case {
        QRect screen, work;
        int twips;
    } cases[] = {
        {{0, 0, 1280, 1024}, {0, 0, 1280, 984}, 40 * 15}, // taskbar at the bottom
        {{0, 0, 1280, 1024}, {0, 40, 1280, 984}, 0},      // at the top
        {{0, 0, 1280, 1024}, {0, 0, 1280, 1024}, 0},      // hidden
        {{0, 0, 1280, 1024}, {60, 0, 1220, 1024}, 0},     // at the side
    };
    // The bottom gap of 1024 − 984 = 40 pixels, times 15, gives 600 twips. A taskbar at the top,
    // at the side, or hidden gives 0.
    for (const Case &c : cases)
        EXPECT_EQ(TaskbarHeight(c.screen, c.work), c.twips);
}

} // namespace
