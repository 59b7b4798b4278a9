/*
 * Exports both glucose series to one CSV file and imports a CSV file into them after a preview.
 * Export reads both series through the store and writes the CSV atomically. Import runs in order:
 * read parses the file, marks out-of-range rows as left out and keeps a copy of both series; plan
 * matches the parsed rows against that copy for the preview; apply reads both series again, plans
 * once more and appends to each series that gains readings. The fasting series is always slot 0
 * and the post-meal series slot 1 of every per-series array.
 */
#include "readings/ReadingTransfer.h"

#include "platform/GbkText.h"
#include "readings/ReadingValue.h"

#include <QFileInfo>
#include <QHash>

namespace radirivo {

namespace {

int indexOf(SeriesKind kind) {
    return kind == SeriesKind::Fasting ? 0 : 1;
}

constexpr SeriesKind bothKinds[] = {SeriesKind::Fasting, SeriesKind::PostMeal};

} // namespace

bool ReadingExport::run() {
    // A missing askPath callback cancels just as an empty path does: false, with nothing written.
    const QString path = askPath ? askPath() : QString();
    return !path.isEmpty() && exportTo(path);
}

bool ReadingExport::exportTo(const QString &path) {
    // Both series must be readable before anything is written; a missing series file reads as an
    // empty series.
    const auto fasting = store_.readings(SeriesKind::Fasting);
    if (!fasting)
        return false;
    const auto postMeal = store_.readings(SeriesKind::PostMeal);
    if (!postMeal)
        return false;
    QString error;
    if (!writeFileAtomically(path, readingsToCsv(*fasting, *postMeal), &error)) {
        dialogs_.message(QStringLiteral("导出失败：") + error); // export failed
        return false;
    }
    // "exported n readings to <path>"
    dialogs_.message(QStringLiteral("已导出%1条血糖记录到文件：%2")
                         .arg(fasting->size() + postMeal->size())
                         .arg(QFileInfo(path).absoluteFilePath()));
    return true;
}

bool ReadingImport::run() {
    const QString path = askPath ? askPath() : QString();
    if (path.isEmpty() || !read(path))
        return false;
    if (!confirm || !confirm(*this))
        return false;
    return apply();
}

bool ReadingImport::read(const QString &path) {
    path_ = path;
    QByteArray bytes;
    QString error;
    if (!readFileBytes(path, &bytes, &error)) {
        dialogs_.message(QStringLiteral("无法读取文件：") + error); // cannot read the file
        return false;
    }
    parsed_ = parseReadingsCsv(bytes);
    // Cleared first, so rows left out of an earlier file do not carry over to this one.
    leftOut_.clear();
    for (const CsvReading &row : parsed_.readings) {
        // Most likely a slip of the meter or the spreadsheet: imported only when the user ticks it.
        if (const auto v = readingNumber(row.reading.value); v && outsideMeterRange(*v))
            leftOut_.insert(row.line);
    }
    if (!parsed_.error.isEmpty()) {
        dialogs_.message(QStringLiteral("无法导入：") + parsed_.error); // cannot import
        return false;
    }
    // This copy only feeds the preview; apply reads each series again before writing.
    for (const SeriesKind kind : bothKinds) {
        const auto readings = store_.readings(kind);
        if (!readings)
            return false;
        existing_[indexOf(kind)] = *readings;
    }
    return true;
}

ReadingImport::SeriesPlan ReadingImport::planAgainst(SeriesKind kind,
                                                     const QList<GlucoseReading> &existing) const {
    SeriesPlan plan;
    // How many more times each reading may still be met as a duplicate.
    QHash<QString, int> held;
    // The key joins the date with a normalised value, so "2024-01-02" with "6" and with "6.00"
    // count as one reading.
    auto keyOf = [](const GlucoseReading &r) { return r.date + QLatin1Char(';') + comparableValue(r.value); };
    // Each held reading cancels one equal row: a series holding a reading twice and a file holding
    // it three times gives two duplicates and one offered row.
    for (const GlucoseReading &r : existing)
        ++held[keyOf(r)];
    for (const CsvReading &row : parsed_.readings) {
        // Rows without a kind go to unlabelledTarget.
        if (row.kind.value_or(unlabelledTarget) != kind)
            continue;
        int &left = held[keyOf(row.reading)];
        if (left > 0) {
            --left;
            ++plan.duplicates;
            continue;
        }
        plan.offered.append(row);
        if (const auto v = readingNumber(row.reading.value); v && outsideMeterRange(*v))
            ++plan.outsideMeterRange;
        // The duplicate test comes first, so a left-out row is never counted as a duplicate and
        // never uses up a held reading.
        if (included(row.line))
            plan.added.append(row.reading);
        else
            ++plan.leftOut;
    }
    return plan;
}

ReadingImport::SeriesPlan ReadingImport::plan(SeriesKind kind) const {
    return planAgainst(kind, existing_[indexOf(kind)]);
}

void ReadingImport::setIncluded(int line, bool on) {
    if (on)
        leftOut_.remove(line);
    else
        leftOut_.insert(line);
}

bool ReadingImport::hasAnythingToAdd() const {
    return !plan(SeriesKind::Fasting).added.isEmpty() || !plan(SeriesKind::PostMeal).added.isEmpty();
}

bool ReadingImport::apply() {
    // The series as they are now, so the duplicates are judged on what is written.
    std::array<QString, 2> texts;
    std::array<SeriesPlan, 2> plans;
    for (const SeriesKind kind : bothKinds) {
        const auto current = store_.readings(kind);
        std::optional<QString> text;
        if (current) {
            // Planned against the file as it is now, so readings saved since read() are judged as
            // duplicates.
            plans[indexOf(kind)] = planAgainst(kind, *current);
            // Only a series that gains readings must exist to be written.
            text = plans[indexOf(kind)].added.isEmpty() ? QString() : store_.LoadSeriesText(kind);
        }
        // Nothing has been written yet at this point, so stopping here leaves both files as they
        // were.
        if (!text) {
            dialogs_.message(QStringLiteral("没有导入任何记录")); // nothing was imported
            return false;
        }
        texts[indexOf(kind)] = *text;
    }
    int written[2] = {0, 0};
    for (const SeriesKind kind : bothKinds) {
        const SeriesPlan &p = plans[indexOf(kind)];
        if (p.added.isEmpty())
            continue;
        QString text = texts[indexOf(kind)];
        for (const GlucoseReading &r : p.added)
            text += QStringLiteral("||") + r.date + QLatin1Char(';') + r.value;
        if (!store_.SaveSeriesText(kind, text)) {
            // If fasting was saved and post-meal failed, the fasting readings stay written and the
            // user is told how many. If fasting itself failed, written[0] is 0 and only the
            // store's message shows.
            if (written[0])
                // "the fasting readings were imported, the post-meal ones were not"
                dialogs_.message(QStringLiteral("空腹血糖已导入%1条，餐后2小时血糖没有导入").arg(written[0]));
            return false;
        }
        written[indexOf(kind)] = int(p.added.size());
        // Refreshed so that a later plan() judges duplicates against what was just written.
        existing_[indexOf(kind)] = readingsOf(text);
    }
    // "imported: fasting n, post-meal m"
    dialogs_.message(
        QStringLiteral("导入完成：空腹血糖%1条，餐后2小时血糖%2条").arg(written[0]).arg(written[1]));
    return true;
}

} // namespace radirivo
