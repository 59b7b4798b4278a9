/*
 * Tests how readings are put in order for display. It checks which date texts get a numeric sort
 * key, how readings are ordered by that key, and how grid rows are rearranged into that order
 * while each shown row keeps the number of its file row.
 */
#include "readings/ReadingOrder.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace radirivo;

namespace {

// A key exists only for an exact yyyy-MM-dd date that exists in the calendar, with a year of at
// least 1. It equals year*10000 + month*100 + day, so 2024-03-05 gives 20240305 and 0001-01-01
// gives 10101. Single-digit parts, slashes, full-width digits and a trailing space give no key.
TEST(ReadingOrder, OnlyARealDateInTheFileFormHasAPlace) {
    struct Case {
        const char *text;
        std::optional<int> key;
    } cases[] = {
        {"2024-03-05", 20240305},
        {"2024-02-29", 20240229},
        {"2000-02-29", 20000229},
        {"0001-01-01", 10101},
        {"9999-12-31", 99991231},
        {"2023-02-29", {}},
        {"1900-02-29", {}},
        {"2024-04-31", {}},
        {"2024-13-01", {}},
        {"2024-00-10", {}},
        {"2024-01-00", {}},
        {"0000-01-01", {}},
        {"2024-3-5", {}},
        {"2024/03/05", {}},
        {"2024-03-05 ", {}},
        {"２０２４-03-05", {}},
        {"", {}},
        {"时间", {}},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(dateSortKey(text), c.key) << c.text;
        // Each key is cross-checked against QDate parsing the same text, rebuilt from the key's
        // year, month and day digits.
        if (c.key) {
            EXPECT_EQ(QDate::fromString(text, QStringLiteral("yyyy-MM-dd")),
                      QDate(*c.key / 10000, *c.key / 100 % 100, *c.key % 100))
                << c.text;
        }
    }
}

TEST(ReadingOrder, ByDateThenAsEnteredWithUndatedReadingsLast) {
    const QList<GlucoseReading> readings = {
        {"2024-03-09", "a"}, {"bad", "b"},        {"2024-03-01", "c"}, {"2024-03-09", "d"},
        {"", "e"},           {"2024-03-01", "f"}, {"2023-12-31", "g"},
    };
    QString shown;
    for (const int i : displayOrder(readings))
        shown += readings[i].value;
    // Dated readings sort by date and keep entry order on ties (c before f, a before d). The
    // undated b and e follow in entry order.
    EXPECT_EQ(shown, "gcfadbe");
    EXPECT_EQ(displayOrder(QList<GlucoseReading>{}), QList<int>{});
}

TEST(ReadingOrder, GridRowsAreRenumberedAsShownAndKnowTheirFileReading) {
    GridRows file;
    parseToRowsAt("时间;检测值||2024-03-09;7||2024-03-01;5||oops||2024-03-02;6", file);
    QList<int> fileNumbers;
    // The title row stays first. 2024-03-01 (file row 2) comes before 2024-03-09 (file row 1), and
    // the two blank rows keep 3 and 4, which gives {0, 2, 1, 3, 4}. Column 0 is renumbered 1, 2 in
    // the new order.
    const GridRows shown = displayRows(file, &fileNumbers);
    ASSERT_EQ(shown.rows.size(), 5);
    EXPECT_EQ(shown.rows[0], file.rows[0]);
    EXPECT_EQ(shown.rows[1], (std::array<QString, 3>{"1", "2024-03-01", "5"}));
    EXPECT_EQ(shown.rows[2], (std::array<QString, 3>{"2", "2024-03-09", "7"}));
    // A record without ";" and what follows it stay blank, last, in file order.
    EXPECT_EQ(shown.rows[3], (std::array<QString, 3>{}));
    EXPECT_EQ(shown.rows[4], (std::array<QString, 3>{}));
    EXPECT_EQ(fileNumbers, (QList<int>{0, 2, 1, 3, 4}));

    GridRows ordered;
    parseToRowsAt("时间;检测值||2024-03-01;5||2024-03-01;4||2024-03-02;6", ordered);
    // Rows already in order, ties included, come back unchanged with the identity mapping.
    EXPECT_EQ(displayRows(ordered, &fileNumbers), ordered);
    EXPECT_EQ(fileNumbers, (QList<int>{0, 1, 2, 3}));
}

} // namespace
