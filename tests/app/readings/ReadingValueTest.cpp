/*
 * Pins down the reading-value helpers. normaliseTypedValue maps full-width digits, full-width and
 * Chinese points, and decimal commas to a plain number and trims ideographic spaces, but returns
 * the typed text untouched whenever the mapped result is not a plain number. comparableValue drops
 * leading and trailing zeros so that equal numbers compare equal. readingNumber parses a value
 * into a double, and outsideMeterRange tests that double against limits that are themselves
 * inside.
 */
#include "readings/ReadingValue.h"

#include <gtest/gtest.h>

using namespace radirivo;

namespace {

TEST(ReadingValue, TypedValuesAreStoredAsTheChartReadsThem) {
    struct Case {
        QString typed;
        QString stored;
    } cases[] = {
        {"5.6", "5.6"},
        {"５.６", "5.6"},  // full-width digits
        {"５．６", "5.6"}, // and the full-width point
        {"5。6", "5.6"},   // the "." key with Chinese punctuation
        {"5,6", "5.6"},    // a decimal comma
        {"５，６", "5.6"}, // a full-width one
        {"１２", "12"},
        {"\u3000５.６\u3000", "5.6"}, // ideographic spaces round it
        {".5", ".5"},
        {"5.60", "5.60"}, // figures stay as typed
        // Not a plain number once mapped: kept exactly as typed.
        {"5,6,7", "5,6,7"},
        {"5,6.1", "5,6.1"},
        {",6", ",6"},
        {"5.6.7", "5.6.7"},
        {"５.６mmol", "５.６mmol"},
        {"abc", "abc"},
        {"\t6", "\t6"},
        {"-5", "-5"},
        {"", ""},
    };
    // The later cases show the fallback: two commas, a comma with a point, a leading comma, a
    // unit, a tab or a minus sign each leave the original text, full-width digits included.
    for (const Case &c : cases)
        EXPECT_EQ(normaliseTypedValue(c.typed).toStdString(), c.stored.toStdString())
            << c.typed.toStdString();
}

TEST(ReadingValue, TheSameNumberWrittenWithMoreOrFewerZerosComparesEqual) {
    struct Case {
        QString value;
        QString comparable;
    } cases[] = {
        {"6", "6"},       {"6.0", "6"},    {"6.00", "6"},          {"06", "6"},       {"6.", "6"},
        {"６.０", "6"},   {"5,60", "5.6"}, {".5", "0.5"},          {"0.50", "0.5"},   {"0", "0"},
        {".0", "0"},      {"000", "0"},    {"10", "10"},           {"10.10", "10.1"}, {"100.0", "100"},
        {"5.65", "5.65"}, {"abc", "abc"},  {"6.0mmol", "6.0mmol"}, {"", ""},
    };
    // Worked: "5,60" maps to 5.60 and loses its trailing zero; ".5" gains a leading zero; "000"
    // collapses to "0"; anything that is not a number, "6.0mmol" included, comes back unchanged.
    for (const Case &c : cases)
        EXPECT_EQ(comparableValue(c.value).toStdString(), c.comparable.toStdString())
            << c.value.toStdString();
}

TEST(ReadingValue, MeterRangeIsInclusiveAndNumbersReadAsTheChartDoes) {
    // Both limits count as inside: 1.1 and 33.3 pass, while 1.0 and 33.4 lie outside.
    EXPECT_FALSE(outsideMeterRange(*readingNumber(u"1.1")));
    EXPECT_FALSE(outsideMeterRange(*readingNumber(u"33.3")));
    EXPECT_TRUE(outsideMeterRange(*readingNumber(u"1.0")));
    EXPECT_TRUE(outsideMeterRange(*readingNumber(u"33.4")));
    EXPECT_EQ(readingNumber(u"abc"), std::nullopt);
    EXPECT_EQ(readingNumber(u"inf"), std::nullopt);
    EXPECT_EQ(readingNumber(u""), std::nullopt);
    EXPECT_DOUBLE_EQ(*readingNumber(u"6.5"), 6.5);
    // Every value reads to the very double the general conversion gives.
    for (const QString &v :
         {QStringLiteral("5."), QStringLiteral(".5"), QStringLiteral("0012.50"), QStringLiteral("6.1"),
          QStringLiteral("18.3"), QStringLiteral("0.1"), QStringLiteral("12345678901234567890.123456789"),
          QStringLiteral("1e1"), QStringLiteral("+5"), QStringLiteral("-2")}) {
        bool ok = false;
        const double general = v.toDouble(&ok);
        ASSERT_TRUE(ok) << v.toStdString();
        ASSERT_TRUE(readingNumber(v).has_value()) << v.toStdString();
        EXPECT_EQ(*readingNumber(v), general) << v.toStdString();
    }
}

} // namespace
