/*
 * Tests the INI-style settings store through ReadSetting and WriteSetting against a config.ini in
 * a temporary home. The fixture points the global ConfigFilePath at that file before each test and
 * clears it afterwards, so every call touches only that test's file. The cases pin down the file
 * format: section and key names match regardless of case, values are trimmed on read, a 99-byte
 * cap counts GBK bytes, neighbouring lines stay untouched, new lines end with CRLF, and line
 * breaks inside a value become spaces. The last test runs the remembered-password pair over every
 * printable ASCII character in every position.
 */
#include "accounts/Settings.h"
#include "accounts/ScramblePassword.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace radirivo;
using radirivo::test::gbk;

namespace {

class Settings : public ::testing::Test {
protected:
    test::TempHome home;
    void SetUp() override { ConfigFilePath = home.file("config.ini"); }
    void TearDown() override { ConfigFilePath.clear(); }
};

TEST_F(Settings, MissingFileOrKeyGivesTheDefault) {
    EXPECT_EQ(ReadSetting("MAIN", "User", "none"), "none");
    // The file now has only a [version] section, so the lookups below find an existing file whose
    // section or key is absent.
    home.write("config.ini", "[version]\r\nver=1.0.0\r\n");
    EXPECT_EQ(ReadSetting("version", "Nav", ""), "");
    // The key ver exists, but under [version], so a lookup in MAIN still falls back to the
    // default.
    EXPECT_EQ(ReadSetting("MAIN", "ver", "x"), "x") << "keys belong to their section";
}

TEST_F(Settings, NamesCompareWithoutRegardToCase) {
    // The section and key spellings differ in case from the lookups, and the blanks around '=' and
    // after the value are dropped on read.
    home.write("config.ini", gbk("[main]\r\nuser = 张三 \r\n[Version]\r\nVER=2.3\r\n"));
    EXPECT_EQ(ReadSetting("MAIN", "User", ""), "张三");
    EXPECT_EQ(ReadSetting("version", "ver", ""), "2.3");
}

TEST_F(Settings, LongValuesAreCutTo99BytesWithoutSplittingACharacter) {
    const QString ascii(120, QLatin1Char('a'));
    ASSERT_TRUE(WriteSetting("logo", "ADurl_0", ascii));
    EXPECT_EQ(ReadSetting("logo", "ADurl_0", ""), ascii.left(99));
    // 49 two-byte characters fill 98 bytes; the 50th would need 100.
    const QString chinese(60, QChar(u'糖'));
    // With the leading 'a', the kept part is 1 + 49 × 2 = 99 bytes, exactly the cap, so the cut
    // falls between two characters.
    ASSERT_TRUE(WriteSetting("logo", "ADurl_1", "a" + chinese));
    EXPECT_EQ(ReadSetting("logo", "ADurl_1", ""), "a" + chinese.left(49));
    EXPECT_EQ(ReadSetting("logo", "ADurl_0", ""), ascii.left(99)) << "writing one key keeps the other";
}

// PassWord is rewritten in place. A new key in an existing section goes after that section's last
// line, and a new section is appended at the end, each line ending in CRLF.
TEST_F(Settings, WritingKeepsEveryOtherLineByteForByte) {
    const QByteArray before = "; kept comment\r\n[MAIN]\r\nUser=" + gbk("李四") +
                              "\r\nPassWord=abc\r\n\r\n[version]\r\nver=1.0.0\r\n";
    home.write("config.ini", before);
    ASSERT_TRUE(WriteSetting("main", "PassWord", "xyz"));
    ASSERT_TRUE(WriteSetting("version", "ver1", "1.1;a;b"));
    ASSERT_TRUE(WriteSetting("logo", "ADnum_0", "7"));
    EXPECT_EQ(home.read("config.ini"),
              "; kept comment\r\n[MAIN]\r\nUser=" + gbk("李四") +
                  "\r\nPassWord=xyz\r\n\r\n[version]\r\nver=1.0.0\r\nver1=1.1;a;b\r\n"
                  "[logo]\r\nADnum_0=7\r\n");
}

// The last line of a file that does not end with a line break has no break: a CR
// ending it is one of its bytes and stays, wherever the written key goes.
TEST_F(Settings, AFileNotEndingWithALineBreakKeepsItsLastBytes) {
    struct Case {
        const char *before, *section, *key, *value, *after;
    };
    // In the second case the last line is a lone CR. A CRLF is added after it before the new
    // section, so the CR stays a line of its own, and the appended last line gets no break of its
    // own.
    const Case cases[] = {
        {"[MAIN]\r\nUser=a\r\n\r", "main", "PassWord", "x", "[MAIN]\r\nUser=a\r\nPassWord=x\r\n\r"},
        {"[version]\r\nver=1\r\n\r", "logo", "ADnum_0", "7",
         "[version]\r\nver=1\r\n\r\r\n[logo]\r\nADnum_0=7"},
        {"[version]\nver=1\r", "version", "Nav", "2", "[version]\nver=1\r\nNav=2"},
        {"[MAIN]\r\nUser=a", "MAIN", "User", "b", "[MAIN]\r\nUser=b"},
    };
    for (const Case &c : cases) {
        home.write("config.ini", c.before);
        ASSERT_TRUE(WriteSetting(c.section, c.key, c.value));
        EXPECT_EQ(home.read("config.ini"), QByteArray(c.after)) << c.before;
        // Each written value also reads back as written.
        EXPECT_EQ(ReadSetting(c.section, c.key, "-"), c.value) << c.before;
    }
}

TEST_F(Settings, ChineseValuesRoundTripAsGbk) {
    ASSERT_TRUE(WriteSetting("main", "User", "王小明"));
    EXPECT_TRUE(home.read("config.ini").contains(gbk("User=王小明")));
    EXPECT_EQ(ReadSetting("MAIN", "User", ""), "王小明");
}

TEST_F(Settings, ALineBreakInAValueCannotStartABogusLine) {
    ASSERT_TRUE(WriteSetting("version", "ver1", "1.2\r\n[MAIN]\r\nUser=evil"));
    EXPECT_EQ(ReadSetting("MAIN", "User", "none"), "none");
    // The CR and the LF each become a space, so the value stays on one line and no [MAIN] section
    // appears.
    EXPECT_EQ(ReadSetting("version", "ver1", ""), "1.2  [MAIN]  User=evil");
}

TEST_F(Settings, RememberedPasswordReadsBackWholeWhateverItScramblesTo) {
    // Every printable ASCII character in every position: some scramble to
    // control characters, spaces, '%' or the character with code 0.
    QString all;
    // These are the 95 characters from space to tilde.
    for (int c = 0x20; c < 0x7F; ++c)
        all += QChar(c);
    QStringList passwords{QString("secret"), QString()};
    // There are thirty rotations, each cut into windows of 30 at offsets 0, 30, 60 and 90. The
    // last window holds only 5 characters, so 120 passwords join the two above.
    for (int shift = 0; shift < 30; ++shift)
        for (int at = 0; at < all.size(); at += 30)
            passwords << (all.mid(shift) + all.left(shift)).mid(at, 30);
    for (const QString &pw : passwords) {
        WriteRememberedPassword(pw);
        const QByteArray file = home.read("config.ini");
        // The stored form has no NUL byte, even for the passwords whose scramble produces one.
        EXPECT_FALSE(file.contains('\0'));
        EXPECT_EQ(file.count('\n'), 2) << "one section line and one key line";
        EXPECT_EQ(ReadRememberedPassword(), pw);
    }
}

} // namespace
