/*
 * Tests the GBK helpers and the file helpers that share their header. cutToGbkBytes trims text to
 * a byte budget without splitting a two-byte character, toGbkStrict refuses text GBK cannot hold,
 * and toGbk and fromGbk must match Qt's own converter byte for byte. The last two tests check that
 * writeFileAtomically replaces content, keeps permissions, leaves no temporary file behind and
 * reports the system's reason on failure.
 */
#include "platform/GbkText.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace radirivo;

namespace {

TEST(GbkText, CutToByteFieldNeverSplitsACharacter) {
    struct Case {
        QString text;
        int bytes;
        QString expected;
    } cases[] = {
        {"abc", 3, "abc"},     {"abcd", 3, "abc"},
        {"a血糖", 4, "a血"}, // the second character would need bytes 4 and 5
        {"a血糖", 5, "a血糖"}, {"血", 1, ""},
        {"", 10, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cutToGbkBytes(c.text, c.bytes), c.expected) << c.text.toStdString() << " " << c.bytes;
}

TEST(GbkText, StrictEncodingRefusesWhatGbkCannotHold) {
    EXPECT_TRUE(toGbkStrict("血糖 5.6").has_value());
    EXPECT_FALSE(toGbkStrict(QString::fromUtf8("\xF0\x9F\x98\x80")).has_value()); // an emoji
}

// The ASCII tail of a text skips the converter; the result must be the
// converter's own, also where a character's second byte is ASCII ("丂" is
// 81 40) or the bytes end in half a character.
TEST(GbkText, ConversionMatchesTheConverterAroundTheAsciiTail) {
    const QString texts[] = {"",   "2024-03-05;5.6", "时间;检测值||2024-03-05;5.6", "x丂@||a;1",
                             "丂", "a;偏高"};
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        // Qt's encoder is the reference: each helper must give exactly its bytes, the strict one
        // as a filled optional, and fromGbk must read them back to the original text.
        const QByteArray expected = QStringEncoder("GBK").encode(text);
        EXPECT_EQ(toGbk(text), expected);
        EXPECT_EQ(toGbkStrict(text), std::optional<QByteArray>(expected));
        EXPECT_EQ(fromGbk(expected), text);
    }
    // Malformed and truncated byte runs, including a lone lead byte and a lead byte followed by an
    // ASCII-range byte, must decode to whatever QStringDecoder makes of them.
    const QByteArray odd[] = {QByteArray::fromHex("81"), QByteArray::fromHex("8140"),
                              QByteArray::fromHex("81403b"), QByteArray::fromHex("813b41"),
                              QByteArray::fromHex("41ff42")};
    for (const QByteArray &bytes : odd)
        EXPECT_EQ(fromGbk(bytes), QStringDecoder("GBK").decode(bytes)) << bytes.toHex().toStdString();
    EXPECT_FALSE(toGbkStrict(QString::fromUtf8("\xF0\x9F\x98\x80 5.6")).has_value())
        << "refused before an ASCII tail";
    // A high surrogate with no low half: the lenient conversion follows the converter, while the
    // strict one refuses.
    const QString loneSurrogate = QString(QChar(0xD83D)) + "5.6";
    EXPECT_EQ(toGbk(loneSurrogate), QStringEncoder("GBK").encode(loneSurrogate));
    EXPECT_FALSE(toGbkStrict(loneSurrogate).has_value());
}

// After the first write the file is narrowed to owner read and write; the second write must keep
// that mode and must leave data.txt as the only file in the folder.
TEST(AtomicWrite, ReplacesContentAndKeepsPermissions) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.txt");
    QString error;
    ASSERT_TRUE(writeFileAtomically(path, "one", &error)) << error.toStdString();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(writeFileAtomically(path, "two", &error));
    QByteArray back;
    ASSERT_TRUE(readFileBytes(path, &back, &error));
    EXPECT_EQ(back, "two");
    // The mask keeps Qt's owner, group and other bits and drops the ReadUser/WriteUser/ExeUser
    // bits, which Qt reports for the current user and which would repeat the owner bits.
    EXPECT_EQ(QFile::permissions(path) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"data.txt"});
}

TEST(AtomicWrite, MissingFolderFailsWithTheSystemsReason) {
    QString error;
    EXPECT_FALSE(writeFileAtomically("/nonexistent-folder/x.txt", "x", &error));
    // The message must name the file as well as carry the system's reason.
    EXPECT_TRUE(error.contains("x.txt"));
    EXPECT_TRUE(error.contains("No such file")) << error.toStdString();
}

} // namespace
