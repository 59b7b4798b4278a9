/*
 * Tests reading export and import as CSV. Export writes a marked UTF-8 file with a category
 * column. Import accepts either that three-column form or a looser date-and-value file, as
 * spreadsheets save it. Each imported row either becomes a reading with its 1-based line number or
 * is refused with its text and every reason. A file with no usable data or columns gives a single
 * error.
 */
#include "readings/ReadingCsv.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace radirivo;

namespace {

// Passes the bytes through unchanged, so each case states exactly what the parser receives.
QByteArray utf8(const char *text) {
    return QByteArray(text);
}

TEST(ReadingCsv, ExportIsUtf8WithMarkHeaderAndOneRowPerReading) {
    // Fasting readings are written first, then post-meal ones, each in the order given. Duplicates
    // and non-numeric values are written as they are.
    const QByteArray csv =
        readingsToCsv({{"2024-03-05", "5.6"}, {"2024-03-05", "5.6"}, {"2024-03-04", "abc"}},
                      {{"2024-03-05", "8,1"}, {"2024-03-06", "say \"hi\""}});
    // The file starts with the UTF-8 byte-order mark and the header, and every row ends in CRLF. A
    // field holding a comma or a quote is quoted with inner quotes doubled, so say "hi" becomes
    // "say ""hi""".
    EXPECT_EQ(csv, QByteArray("\xEF\xBB\xBF") + QStringLiteral("日期,类别,检测值\r\n"
                                                               "2024-03-05,空腹,5.6\r\n"
                                                               "2024-03-05,空腹,5.6\r\n"
                                                               "2024-03-04,空腹,abc\r\n"
                                                               "2024-03-05,餐后2小时,\"8,1\"\r\n"
                                                               "2024-03-06,餐后2小时,\"say \"\"hi\"\"\"\r\n")
                                                    .toUtf8());
    // No readings still yields the mark and the header row.
    EXPECT_EQ(readingsToCsv({}, {}), "\xEF\xBB\xBF" + QStringLiteral("日期,类别,检测值\r\n").toUtf8());
}

TEST(ReadingCsv, RowsAreRefusedWithEveryReason) {
    const ParsedCsv parsed = parseReadingsCsv(utf8("\xEF\xBB\xBF"
                                                   "日期,类别,检测值\r\n"
                                                   "2024-03-05,空腹,5.6\r\n"
                                                   "2024-02-30,空腹,5.6\r\n"
                                                   "03/05/2024,空腹,5.6\r\n"
                                                   "2024-03-05,午餐,5.6\r\n"
                                                   "2024-03-05,空腹,abc\r\n"
                                                   "2024-03-05,空腹,\r\n"
                                                   "\r\n"
                                                   "2024-03-06,餐后2小时,-1\r\n"
                                                   "bad,早餐,x\r\n"
                                                   "2024-03-07,餐后,6.2\r\n"));
    EXPECT_TRUE(parsed.error.isEmpty());
    EXPECT_TRUE(parsed.hasKindColumn);
    ASSERT_EQ(parsed.readings.size(), 2);
    EXPECT_EQ(parsed.readings[0].line, 2);
    EXPECT_EQ(parsed.readings[0].kind, SeriesKind::Fasting);
    EXPECT_EQ(parsed.readings[1].line, 11);
    EXPECT_EQ(parsed.readings[1].kind, SeriesKind::PostMeal);
    EXPECT_EQ(parsed.readings[1].reading, (GlucoseReading{"2024-03-07", "6.2"}));
    struct Refused {
        int line;
        QString text;
        QString reason;
    } want[] = {
        {3, "2024-02-30,空腹,5.6", "日期无法识别"},
        {4, "03/05/2024,空腹,5.6", "日期无法识别"},
        {5, "2024-03-05,午餐,5.6", "类别未知"},
        {6, "2024-03-05,空腹,abc", "检测值不是数字"},
        {7, "2024-03-05,空腹,", "检测值不是数字"},
        {9, "2024-03-06,餐后2小时,-1", "检测值不是数字"},
        {10, "bad,早餐,x", "日期无法识别；类别未知；检测值不是数字"},
    };
    // Refusals keep file order. A row failing several checks lists every reason, joined by "；" in
    // date, category, value order. A negative value such as -1 is refused like a non-number.
    ASSERT_EQ(parsed.refused.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parsed.refused[i].line, want[i].line);
        EXPECT_EQ(parsed.refused[i].text, want[i].text);
        EXPECT_EQ(parsed.refused[i].reason, want[i].reason);
    }
}

// The year must come first with four digits. The separator, the padding of month and day, a
// trailing time and surrounding spaces may vary. An impossible date such as 2023-02-29, a
// two-digit year, a missing day, trailing text or an empty field give no date.
TEST(ReadingCsv, DatesAsSpreadsheetsWriteThem) {
    struct Case {
        QString field;
        std::optional<QString> date;
    } cases[] = {
        {"2024-03-05", "2024-03-05"},
        {"2024/3/5", "2024-03-05"},
        {"2024.3.5", "2024-03-05"},
        {"2024年3月5日", "2024-03-05"},
        {"2024-3-5 7:30", "2024-03-05"},
        {"2024-03-05T07:30:00", "2024-03-05"},
        {" 2024-03-05 ", "2024-03-05"},
        {"2024-02-29", "2024-02-29"},
        {"2023-02-29", std::nullopt},
        {"24-03-05", std::nullopt},
        {"2024-03", std::nullopt},
        {"2024-03-05x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(csvDate(c.field), c.date) << c.field.toStdString();
}

// Without a category column the file still needs a date column and a value column, found by header
// or, with no header, by content. The cases show full-width digits read as ASCII (５.６ gives 5.6),
// a decimal comma turned into a point (6,1 gives 6.1), ";" and tab separators, columns in either
// order, and GBK input. The row 05.03.2024 is refused because its year does not come first.
TEST(ReadingCsv, FilesOfADateAndAValueColumn) {
    struct Case {
        const char *what;
        QByteArray bytes;
        QList<GlucoseReading> readings;
        int refused;
    } cases[] = {
        {"header, values as typed",
         utf8("日期,血糖值(mmol/L)\n2024/3/5,５.６\n2024/3/6,\"6,1\"\n"),
         {{"2024-03-05", "5.6"}, {"2024-03-06", "6.1"}},
         0},
        {"no header",
         utf8("2024-03-05,5.6\n2024-03-06,7\n"),
         {{"2024-03-05", "5.6"}, {"2024-03-06", "7"}},
         0},
        {"semicolons and decimal commas",
         utf8("Date;Glucose\r\n05.03.2024;5,6\r\n2024-03-06;6,2\r\n"),
         {{"2024-03-06", "6.2"}},
         1},
        {"tabs, columns in another order",
         utf8("value\tdate\n5.6\t2024-03-05\n"),
         {{"2024-03-05", "5.6"}},
         0},
        {"GBK, as a spreadsheet saves it",
         test::gbk("日期,检测值\r\n2024-03-05,5.6\r\n"),
         {{"2024-03-05", "5.6"}},
         0},
        {"a quoted line break stays in its row",
         utf8("日期,检测值,备注\n2024-03-05,5.6,\"早饭\n前\"\n2024-03-06,x,\n"),
         {{"2024-03-05", "5.6"}},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ParsedCsv parsed = parseReadingsCsv(c.bytes);
        EXPECT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
        EXPECT_FALSE(parsed.hasKindColumn);
        QList<GlucoseReading> got;
        for (const CsvReading &r : parsed.readings) {
            EXPECT_FALSE(r.kind.has_value());
            got << r.reading;
        }
        EXPECT_EQ(got, c.readings);
        EXPECT_EQ(parsed.refused.size(), c.refused);
    }
    // The refused row after a quoted line break names the line it starts on.
    const ParsedCsv quoted = parseReadingsCsv(cases[5].bytes);
    ASSERT_EQ(quoted.refused.size(), 1);
    EXPECT_EQ(quoted.refused[0].line, 4);
}

TEST(ReadingCsv, FilesThatHoldNoReadingsAtAll) {
    // Empty input, and input holding only a mark, a blank line and blank fields, both count as
    // having no data.
    EXPECT_EQ(parseReadingsCsv("").error, "文件中没有数据");
    EXPECT_EQ(parseReadingsCsv("\xEF\xBB\xBF\r\n , \r\n").error, "文件中没有数据");
    const QString noColumns = QStringLiteral("无法识别文件的列：需要日期和检测值两列");
    // Columns that hold no date or no value give the column error instead, as does a file with a
    // date column alone.
    EXPECT_EQ(parseReadingsCsv(utf8("姓名,类别\n张三,空腹\n")).error, noColumns);
    EXPECT_EQ(parseReadingsCsv(utf8("2024-03-05\n2024-03-06\n")).error, noColumns) << "a date alone";
}

} // namespace
