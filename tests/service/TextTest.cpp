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
