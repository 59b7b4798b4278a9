#include "accounts/Md5Hex.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace radirivo;

namespace {

TEST(Md5Hex, Rfc1321TestSuite) {
    const std::pair<const char *, const char *> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &[text, digest] : suite)
        EXPECT_EQ(Md5Hex(QString::fromLatin1(text)), QLatin1String(digest)) << text;
}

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
    EXPECT_EQ(Md5Hex("密码"), md5HexOfBytes(QByteArray::fromHex("c3dcc2eb")));
}

} // namespace
