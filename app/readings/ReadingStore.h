#pragma once

#include "platform/Dialogs.h"

#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace radirivo {

enum class SeriesKind { Fasting, PostMeal };

QString seriesFileName(SeriesKind kind); // "BeforEate.txt" / "AfterEate.txt"
QString chartImageName(SeriesKind kind); // "BeforEate.bmp" / "AfterEate.bmp"
QString seriesHeader();                  // "时间;检测值"

// The grid's view of a series: three columns, row 0 the titles, row i the
// number, date and value of reading i.
struct GridRows {
    QList<std::array<QString, 3>> rows;

    GridRows();
    int readingCount() const { return int(rows.size()) - 1; }
    bool operator==(const GridRows &) const = default;
};

// One reading as the file holds it: a "YYYY-MM-DD" date and the value as typed.
struct GlucoseReading {
    QString date;
    QString value;
    bool operator==(const GlucoseReading &) const = default;
};

// Every reading record of a series text, header dropped, in file order. Unlike
// the grid, a record without ";" does not end the list: it is kept with its
// whole text as the date and no value, for the caller to count as unreadable.
QList<GlucoseReading> readingsOf(const QString &seriesText);

// Where parsing stopped: the record that has no ";" (1-based), or 0 when every record parsed.
int parseToRowsAt(const QString &text, GridRows &rows);
// The text of a reading number (1 for the first), shared by every grid that shows it.
const QString &readingNumberText(qsizetype n);
QString RowsToText(const GridRows &rows);

// The two series files of the program folder. The file is the only copy of a
// series: every operation reads it again, and every change is written at once
// (atomically) and read back into the grid rows. Failures are shown through
// Dialogs with the system's description, and the file keeps its old content.
class ReadingStore {
public:
    explicit ReadingStore(Dialogs &dialogs, QString folder = {});

    QString seriesPath(SeriesKind kind) const;

    // Nothing on failure (message shown).
    std::optional<QString> LoadSeriesText(SeriesKind kind);
    bool SaveSeriesText(SeriesKind kind, const QString &text, GridRows *rows = nullptr);

    // False when a record without ";" stopped the parse (message shown; rows
    // before it are filled). Blank text leaves rows as they were.
    bool ParseToRows(const QString &text, GridRows &rows);

    // For opening a page: a missing file shows as the empty series. rows, when
    // given, is the grid as last filled: cells the file still holds are kept
    // rather than made again.
    GridRows loadRows(SeriesKind kind, GridRows rows = {});

    bool AppendReading(SeriesKind kind, const QString &date, const QString &value, GridRows *rows = nullptr);
    // The numbers of readings in the file (1 for the first) as the user sees
    // them, for messages; the file's own numbers when not given.
    using ShownNumber = std::function<int(int fileNumber)>;
    // n is the reading's number in the file.
    bool ReplaceReadingAt(SeriesKind kind, int n, const QString &date, const QString &value,
                          GridRows *rows = nullptr, const ShownNumber &shownAs = {});

    enum class RemoveResult { Removed, NotFound, Failed };
    // Removes reading n of the file (1 for the first), and only it, while the
    // grid still shows it with this date and value; equal readings elsewhere
    // stay. NotFound, with nothing written, when the file no longer holds it there.
    RemoveResult RemoveReadingAt(SeriesKind kind, int n, const QString &date, const QString &value,
                                 GridRows *rows = nullptr);

    // Nothing on failure; a missing file gives the bare header.
    std::optional<QString> SeriesTextWithoutHeader(SeriesKind kind);
    // The readings of a series; a missing file is the empty series, nothing
    // when the file cannot be read (message shown).
    std::optional<QList<GlucoseReading>> readings(SeriesKind kind);

    // Why a typed value cannot be stored, or nothing when it can.
    static std::optional<QString> refusalForValue(const QString &value);

private:
    std::optional<QString> load(SeriesKind kind, bool missingIsEmpty);
    // The file's text for a change that writes value, or nothing when the
    // value is refused or the file cannot be read (the user is told).
    std::optional<QString> loadForChange(SeriesKind kind, const QString &value);
    Dialogs &dialogs_;
    QString folder_;
};

} // namespace radirivo
