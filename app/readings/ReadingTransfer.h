#pragma once

#include "readings/ReadingCsv.h"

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
// a reading the series already holds (same date, same value) are skipped, as
// many times as the series holds it, so importing a file twice adds nothing
// and an export imported into empty series gives back the same files.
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
        QList<GlucoseReading> added;
        int duplicates = 0;
        int outsideMeterRange = 0; // among the added
    };
    // What the import would add to a series as it was read.
    SeriesPlan plan(SeriesKind kind) const;
    bool hasAnythingToAdd() const;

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
};

} // namespace radirivo
