#pragma once

#include "readings/ReadingCsv.h"

#include <QSet>

#include <array>
#include <functional>

namespace radirivo {

// "导出CSV": both series into one CSV file the user names.
class ReadingExport {
public:
    ReadingExport(Dialogs &dialogs, ReadingStore &store) : dialogs_(dialogs), store_(store) {}

    // Where to write; empty cancels.
    std::function<QString()> askPath;

    // Asks where, writes, tells. True when the file was written.
    bool run();
    // Writes the file atomically; false (user told) when a series cannot be
    // read or the file cannot be written.
    bool exportTo(const QString &path);

private:
    Dialogs &dialogs_;
    ReadingStore &store_;
};

// "导入CSV": a CSV file into the two series, after a preview. Rows that repeat
// a reading the series already holds (same date, same number: 6 and 6.00 are
// one reading) are skipped, as many times as the series holds it, so importing
// a file twice, or restoring from an export, adds nothing already there, and
// an export imported into empty series gives back the same files. The user may
// leave rows out; a value beyond what a meter measures starts left out.
class ReadingImport {
public:
    ReadingImport(Dialogs &dialogs, ReadingStore &store) : dialogs_(dialogs), store_(store) {}

    // Which file; empty cancels.
    std::function<QString()> askPath;
    // Shows the preview; true when the user confirms the import.
    std::function<bool(ReadingImport &)> confirm;

    // Asks for the file, reads it, shows the preview and imports on confirmation.
    bool run();

    // Reads the file and both series. False (user told) when the file cannot
    // be read or holds no columns of readings.
    bool read(const QString &path);
    const ParsedCsv &parsed() const { return parsed_; }
    const QString &path() const { return path_; }

    // Where the rows of a file without a kind column go.
    SeriesKind unlabelledTarget = SeriesKind::Fasting;

    struct SeriesPlan {
        QList<CsvReading> offered;   // every row new to the series, left out or not
        QList<GlucoseReading> added; // the offered rows not left out
        int duplicates = 0;
        int outsideMeterRange = 0; // among the offered
        int leftOut = 0;
    };
    // What the import would add to a series as it was read.
    SeriesPlan plan(SeriesKind kind) const;
    bool hasAnythingToAdd() const;

    // Whether the row starting at this line of the file is imported when offered.
    bool included(int line) const { return !leftOut_.contains(line); }
    void setIncluded(int line, bool on);

    // Appends the planned readings, each series replaced atomically; both
    // series are read again first and nothing is written unless both can be.
    // False (user told) when something was not written.
    bool apply();

private:
    SeriesPlan planAgainst(SeriesKind kind, const QList<GlucoseReading> &existing) const;

    Dialogs &dialogs_;
    ReadingStore &store_;
    QString path_;
    ParsedCsv parsed_;
    std::array<QList<GlucoseReading>, 2> existing_;
    QSet<int> leftOut_; // lines of the file
};

} // namespace radirivo
