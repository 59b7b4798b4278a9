// Pure helpers of the service: query parsing.
#include "Text.h"

#include <gtest/gtest.h>

using namespace radirivo::service;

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

TEST(GbkText, GivesTheBytesTheProgramHashes) {
    // Expected bytes as the desktop program's GBK converter gives them.
    const std::pair<std::string, std::string> cases[] = {
        {"abc 123", "abc 123"},
        {"密码123456", "\xC3\xDC\xC2\xEB"
                       "123456"},
        {"中文a", "\xD6\xD0\xCE\xC4"
                  "a"},
        {"€", "\x80"},
        {"a😀b", "a?b"},      // no GBK bytes: '?'
        {"a\u00FFb", "a?b"}, // nor for this one
        {"\uFEFFab", "ab"},  // a byte-order mark is dropped
        {std::string(600, 'x') + "码", std::string(600, 'x') + "\xC2\xEB"},
    };
    for (const auto &[utf8, gbk] : cases)
        EXPECT_EQ(toGbk(utf8), gbk) << utf8;
}
