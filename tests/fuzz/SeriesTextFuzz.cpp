// A series file as anyone may have written it: parsed into the grid as the
// store does (checked against a plain split at "||" and ";"), then a reading
// appended and removed again through the store itself.
#include "FuzzDialogs.h"
#include "FuzzQt.h"
#include "FuzzTarget.h"

#include "platform/GbkText.h"
#include "platform/Text.h"
#include "readings/ReadingStore.h"

#include <QDir>

using namespace radirivo;

namespace {

// The grid rows by the plain reading of the format: split at every "||", the first
// record the header, each other split at ";"; rows from the first record without
// ";" on stay empty.
GridRows referenceRows(const QString &text, int *bad) {
    GridRows rows;
    *bad = 0;
    const QStringList records = TrimSpaces(text).split(QStringLiteral("||"));
    for (qsizetype i = 1; i < records.size(); ++i) {
        const QStringList fields = records[i].split(QLatin1Char(';'));
        if (*bad == 0 && fields.size() < 2)
            *bad = int(i);
        if (*bad)
            rows.rows.append(std::array<QString, 3>{});
        else
            rows.rows.append({QString::number(i), fields[0], fields[1]});
    }
    return rows;
}

} // namespace

RADIRIVO_FUZZ_TARGET("series_text") {
    const QByteArray file(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = fromGbk(file);

    GridRows rows;
    const int bad = parseToRowsAt(text, rows);
    if (!TrimSpaces(text).isEmpty()) {
        int expectedBad = 0;
        const GridRows expected = referenceRows(text, &expectedBad);
        RADIRIVO_FUZZ_CHECK(bad == expectedBad);
        RADIRIVO_FUZZ_CHECK(rows == expected);
        // A grid that showed another series is rebuilt to the same rows.
        GridRows reused;
        parseToRowsAt(QStringLiteral("时间;检测值||2024-01-01;5||2024-01-02;6||x;y;z"), reused);
        parseToRowsAt(text, reused);
        RADIRIVO_FUZZ_CHECK(reused == rows);
    }

    // The same bytes as the file of the fasting series.
    fuzz::ensureQtApplication();
    fuzz::QuietDialogs dialogs;
    ReadingStore store(dialogs, fuzz::scratchFolder());
    QString error;
    RADIRIVO_FUZZ_CHECK(writeFileAtomically(store.seriesPath(SeriesKind::Fasting), file, &error));
    const GridRows shown = store.loadRows(SeriesKind::Fasting);
    RADIRIVO_FUZZ_CHECK(shown.readingCount() == (TrimSpaces(text).isEmpty() ? 0 : rows.readingCount()));

    const QString date = QStringLiteral("2031-07-08"), value = QStringLiteral("7.77");
    if (!store.AppendReading(SeriesKind::Fasting, date, value))
        return; // text GBK cannot hold again: refused, with a message
    // The new reading is the file's last record; the store removes it, and only
    // it, when the grid shows it as written (a record before it without ";", or
    // a "|" ending the text, keeps the grid from showing it so).
    const auto appended = store.LoadSeriesText(SeriesKind::Fasting);
    RADIRIVO_FUZZ_CHECK(appended.has_value());
    GridRows withIt;
    parseToRowsAt(*appended, withIt);
    const int last = withIt.readingCount();
    const bool named = last > 0 && !withIt.rows[last][0].isEmpty() && withIt.rows[last][1] == date &&
                       withIt.rows[last][2] == value;
    RADIRIVO_FUZZ_CHECK(store.RemoveReadingAt(SeriesKind::Fasting, last, date, value) ==
                        (named ? ReadingStore::RemoveResult::Removed : ReadingStore::RemoveResult::NotFound));
    const auto back = store.LoadSeriesText(SeriesKind::Fasting);
    RADIRIVO_FUZZ_CHECK(back && *back == (named ? text : *appended));
    const auto withoutHeader = store.SeriesTextWithoutHeader(SeriesKind::Fasting);
    RADIRIVO_FUZZ_CHECK(withoutHeader.has_value());

    // Modifying the first reading changes that reading and no other, or nothing at all.
    if (!named || bad != 0 || rows.readingCount() == 0)
        return;
    GridRows expected = rows;
    expected.rows[1][1] = date;
    expected.rows[1][2] = value;
    GridRows after;
    if (store.ReplaceReadingAt(SeriesKind::Fasting, 1, date, value, &after)) {
        RADIRIVO_FUZZ_CHECK(after == expected);
        RADIRIVO_FUZZ_CHECK(store.loadRows(SeriesKind::Fasting) == expected);
    } else {
        const auto unchanged = store.LoadSeriesText(SeriesKind::Fasting);
        RADIRIVO_FUZZ_CHECK(unchanged && *unchanged == text);
    }
}
