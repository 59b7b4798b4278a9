// Pure helpers of the service: MD5 and query parsing.
#include "Text.h"
#include "Md5.h"

#include <gtest/gtest.h>

using namespace radirivo::service;

TEST(Md5, MatchesTheReferenceVectors) {
    // RFC 1321 appendix A.5, plus inputs that end on and across the 56-byte padding edge.
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
        {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
        {"密码123456", "05a18736d7ab7fe51ec668530c64a80c"},
    };
    for (const auto &[input, digest] : cases)
        EXPECT_EQ(md5Hex(input), digest) << "input of " << input.size() << " bytes";
}

TEST(QueryParams, DecodesKeysWithoutCaseAndValuesAsUtf8) {
    const auto q = QueryParams::parse("USER=%E5%BC%A0%E4%B8%89&Title=a%2Cb+c&empty=&bare");
    ASSERT_TRUE(q);
    EXPECT_EQ(*q->find("user"), "张三");
    EXPECT_EQ(*q->find("TITLE"), "a,b c");
    EXPECT_EQ(*q->find("Empty"), "");
    EXPECT_EQ(*q->find("bare"), "");
    EXPECT_EQ(q->find("PWD"), nullptr);
}

TEST(QueryParams, RefusesAmbiguousOrBrokenQueries) {
    const char *bad[] = {
        "USER=a&PWD=1&PWD=2", // injected second key
        "USER=a&user=b",      // same key in another case
        "USER=%FF%FE",        // not UTF-8
        "USER=%C0%AF",        // overlong encoding of '/'
        "USER=%ED%A0%80",     // UTF-16 surrogate
        "USER=%E5%BC",        // truncated sequence
        "USER=%4",            // truncated escape
        "USER=%zz",           // not hexadecimal
        "USER=a%00b",         // NUL byte
    };
    for (const char *query : bad) {
        std::string why;
        EXPECT_FALSE(QueryParams::parse(query, &why)) << query;
        EXPECT_FALSE(why.empty()) << query;
    }
}
