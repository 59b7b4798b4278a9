#include "accounts/Md5Hex.h"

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
    EXPECT_EQ(Md5Hex("密码"), md5HexOfBytes(QByteArray::fromHex("c3dcc2eb")));
}

} // namespace
