// The shared MD5 against RFC 1321's test suite and the padding edges.
#include "Md5.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using radirivo::md5Hex;

TEST(Md5, MatchesTheReferenceVectors) {
    // RFC 1321 appendix A.5, then inputs that end on and across the 56- and 64-byte
    // padding edges, then GBK bytes ("密码123456"), which are not ASCII.
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
        {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
        {std::string(65, 'x'), "1bc932052302d074bdec39795fe00cf6"},
        {std::string(119, 'x'), "ab347a5f68c8a443cfcddc633f12c24f"},
        {std::string(120, 'x'), "fb98667f98096de92620b64f46e1c5b5"},
        {"\xC3\xDC\xC2\xEB"
         "123456",
         "571e07f0f1213b24096ec9287e8a28a2"},
    };
    for (const auto &[input, digest] : cases)
        EXPECT_EQ(md5Hex(input), digest) << "input of " << input.size() << " bytes";
}
