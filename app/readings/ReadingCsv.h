#pragma once

#include "readings/ReadingStore.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace radirivo {

// The kind as a CSV file names it: "空腹" or "餐后2小时".
QString csvKindName(SeriesKind kind);

// Both series in one CSV file for a spreadsheet: UTF-8 with a byte-order
// mark (so spreadsheets in Chinese locales read it as UTF-8), CR LF line ends,
// the header "日期,类别,检测值" and one row per reading, fasting first, each
// series in file order, dates and values exactly as stored.
QByteArray readingsToCsv(const QList<GlucoseReading> &fasting, const QList<GlucoseReading> &postMeal);

// One row of a CSV file that can be stored as a reading.
struct CsvReading {
    int line;                       // where the row starts in the file, 1-based
    std::optional<SeriesKind> kind; // nothing in a file without a kind column
    GlucoseReading reading;         // the date as "YYYY-MM-DD", the value a plain decimal
};

// A row that cannot be stored, and why.
struct CsvRefusal {
    int line;
    QString text;   // the row as it stands in the file
    QString reason; // "日期无法识别", ... joined by "；"
};

struct ParsedCsv {
    bool hasKindColumn = false;
    QList<CsvReading> readings;
    QList<CsvRefusal> refused;
    QString error; // set when the file as a whole cannot be read as readings
};

// Reads our own export, or a file of a date and a value column (with or
// without a header; comma, semicolon or tab separated; UTF-8 or GBK, as
// spreadsheets save it). Dates may be written 2024-3-5, 2024/3/5, 2024.3.5 or
// 2024年3月5日, a time after them is ignored; values go through the same
// normalisation as typed ones ("5,6" is 5.6).
ParsedCsv parseReadingsCsv(const QByteArray &bytes);

// "YYYY-MM-DD" for a date as spreadsheets write it; nothing when it is none.
std::optional<QString> csvDate(const QString &field);

} // namespace radirivo
