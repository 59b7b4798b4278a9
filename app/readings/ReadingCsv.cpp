/*
 * Converts glucose readings to and from CSV bytes. Export writes a UTF-8 file with a byte order
 * mark, a "日期,类别,检测值" header and CRLF line ends, fasting rows first. Import decodes the bytes,
 * picks the separator from the first line, and splits the text into records that keep their
 * starting line and raw text. Blank records are dropped, and the columns are found from a header
 * row or from their position. Each row is then checked and lands in either the readings or the
 * refused rows, with every reason it failed.
 */
#include "readings/ReadingCsv.h"

#include "platform/GbkText.h"
#include "readings/ReadingValue.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringDecoder>

namespace radirivo {

namespace {

// The UTF-8 byte order mark: export puts it in front of the text, and decode strips it before
// reading.
const QByteArray utf8Mark("\xEF\xBB\xBF");

QString csvField(const QString &text) {
    // A field is quoted only when it holds a quote, comma, CR or LF. Inner quotes are doubled, so
    // a"b is written as "a""b". Export always separates with commas, so a semicolon is left bare.
    static const QRegularExpression needsQuotes(QStringLiteral("[\",\\r\\n]"));
    if (!text.contains(needsQuotes))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString decode(QByteArray bytes) {
    if (bytes.startsWith(utf8Mark))
        return QString::fromUtf8(bytes.mid(utf8Mark.size()));
    // Without a mark, the bytes are decoded as strict UTF-8 first; any invalid sequence sets
    // hasError, and the whole file is then read as GBK instead.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return fromGbk(bytes); // a spreadsheet's "CSV" on a Chinese system
}

struct Record {
    int line;
    QString text;
    QStringList fields;
};

// The separator of the first line: the one of comma, semicolon and tab that
// stands there most often outside quotes.
QChar detectSeparator(const QString &text) {
    // Quotes toggle counting off, so separators inside a quoted field are ignored. Counting stops
    // at the first unquoted line break.
    int counts[3] = {0, 0, 0};
    const QChar candidates[3] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
        else if (!quoted)
            for (int i = 0; i < 3; ++i)
                counts[i] += c == candidates[i];
    }
    // A tie goes to the earlier candidate, so a line with no separator at all yields a comma.
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (counts[i] > counts[best])
            best = i;
    return candidates[best];
}

// RFC 4180 records: quoted fields may hold separators, quotes ("") and line breaks.
QList<Record> splitRecords(const QString &text, QChar separator) {
    QList<Record> out;
    // line is the physical line the next record starts on. Line breaks inside quotes advance it
    // too, so refused rows report their true line in the file.
    Record current{1, {}, {}};
    QString field;
    bool quoted = false, fieldStarted = false;
    int line = 1;
    qsizetype recordStart = 0;
    auto endRecord = [&](qsizetype end) {
        current.fields.append(field);
        current.text = text.mid(recordStart, end - recordStart);
        out.append(current);
        field.clear();
        current = Record{line, {}, {}};
        fieldStarted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes, "" is one literal quote; a single quote closes the field.
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
        } else if (c == QLatin1Char('"') && !fieldStarted) {
            quoted = fieldStarted = true;
        } else if (c == separator) {
            current.fields.append(field);
            field.clear();
            fieldStarted = false;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // The record's text ends before the break, so it holds no line ending. CRLF is
            // consumed as one break.
            const qsizetype end = i;
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            ++line;
            endRecord(end);
            recordStart = i + 1;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // This flushes a last record that has no line break after it. After "a,b\n", recordStart
    // equals the size and nothing is pending, so no empty record is added.
    if (recordStart < text.size() || !field.isEmpty() || !current.fields.isEmpty())
        endRecord(text.size());
    return out;
}

struct Columns {
    int date = -1, kind = -1, value = -1;
};

// The columns a header row names, or nothing when the row is no header.
std::optional<Columns> headerColumns(const QStringList &fields) {
    Columns c;
    for (int i = 0; i < fields.size(); ++i) {
        const QString f = fields[i].trimmed().toLower();
        auto has = [&](std::initializer_list<const char *> words) {
            for (const char *w : words)
                if (f.contains(QString::fromUtf8(w)))
                    return true;
            return false;
        };
        // Each header cell takes at most one role, and kind words are tried first: "血糖类别" names
        // the kind column, not the value. Only the first cell matching a role keeps it.
        if (c.kind < 0 && has({"类别", "类型", "种类", "kind", "type"}))
            c.kind = i;
        else if (c.date < 0 && has({"日期", "时间", "date", "day"}))
            c.date = i;
        else if (c.value < 0 && has({"检测值", "血糖", "数值", "value", "glucose", "mmol"}))
            c.value = i;
    }
    // A row that names none of the three columns is treated as data, not as a header.
    if (c.date < 0 && c.value < 0 && c.kind < 0)
        return std::nullopt;
    return c;
}

std::optional<SeriesKind> kindNamed(const QString &field) {
    const QString f = field.trimmed();
    // Kind names must match the whole trimmed field, ignoring case; "餐后血糖值" is unknown.
    for (const char *name : {"空腹", "餐前", "空腹血糖", "餐前血糖", "fasting"})
        if (f.compare(QString::fromUtf8(name), Qt::CaseInsensitive) == 0)
            return SeriesKind::Fasting;
    for (const char *name : {"餐后2小时", "餐后", "餐后2小时血糖", "餐后血糖", "post-meal", "postmeal"})
        if (f.compare(QString::fromUtf8(name), Qt::CaseInsensitive) == 0)
            return SeriesKind::PostMeal;
    return std::nullopt;
}

} // namespace

QString csvKindName(SeriesKind kind) {
    return kind == SeriesKind::Fasting ? QStringLiteral("空腹") : QStringLiteral("餐后2小时");
}

QByteArray readingsToCsv(const QList<GlucoseReading> &fasting, const QList<GlucoseReading> &postMeal) {
    QString text = QStringLiteral("日期,类别,检测值\r\n"); // date, kind, value
    for (const SeriesKind kind : {SeriesKind::Fasting, SeriesKind::PostMeal}) {
        const QString kindName = csvKindName(kind);
        for (const GlucoseReading &r : kind == SeriesKind::Fasting ? fasting : postMeal)
            text += csvField(r.date) + QLatin1Char(',') + kindName + QLatin1Char(',') + csvField(r.value) +
                    QLatin1String("\r\n");
    }
    return utf8Mark + text.toUtf8();
}

std::optional<QString> csvDate(const QString &field) {
    // This accepts year, month and day separated by -, / or . (mixed is allowed) or by 年/月 with an
    // optional 日, and ignores anything after a space or T. "2024/3/5 08:00" becomes "2024-03-05".
    // QDate rejects impossible days such as 2023-02-30.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})[-/.年](\\d{1,2})[-/.月](\\d{1,2})日?(?:[ T].*)?$"));
    const auto match = pattern.match(field.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

ParsedCsv parseReadingsCsv(const QByteArray &bytes) {
    ParsedCsv out;
    const QString text = decode(bytes);
    QList<Record> records = splitRecords(text, detectSeparator(text));
    // Blank records are removed before header detection, so leading empty lines cannot be mistaken
    // for the header.
    records.removeIf([](const Record &r) {
        return std::all_of(r.fields.begin(), r.fields.end(),
                           [](const QString &f) { return f.trimmed().isEmpty(); });
    });
    if (records.isEmpty()) {
        out.error = QStringLiteral("文件中没有数据"); // the file holds no data
        return out;
    }

    Columns columns;
    // A first row that starts with a date is data; otherwise it may name the columns.
    std::optional<Columns> named;
    // A first cell that reads as a date means data, so a header is sought only when it does not.
    if (!csvDate(records.front().fields.value(0)))
        named = headerColumns(records.front().fields);
    if (named) {
        columns = *named;
        records.removeFirst();
    } else if (records.front().fields.size() >= 3) {
        columns = {0, 1, 2};
    } else if (records.front().fields.size() == 2) {
        columns = {0, -1, 1};
    }
    if (columns.date < 0 || columns.value < 0) {
        // "cannot find the columns: a date and a measured value are needed"
        out.error = QStringLiteral("无法识别文件的列：需要日期和检测值两列");
        return out;
    }
    out.hasKindColumn = columns.kind >= 0;

    for (const Record &r : records) {
        QStringList why;
        // value() gives an empty string for a short row, so a missing cell counts as unreadable
        // rather than as an error.
        const auto date = csvDate(r.fields.value(columns.date));
        if (!date)
            why << QStringLiteral("日期无法识别"); // the date cannot be read
        std::optional<SeriesKind> kind;
        if (out.hasKindColumn) {
            kind = kindNamed(r.fields.value(columns.kind));
            if (!kind)
                why << QStringLiteral("类别未知"); // unknown kind
        }
        // The value is kept as normalised text, not as a number. A row without a kind column gets
        // no kind here.
        const QString value = normaliseTypedValue(r.fields.value(columns.value).trimmed());
        if (!isPlainDecimal(value))
            why << QStringLiteral("检测值不是数字"); // the value is not a number
        if (why.isEmpty())
            out.readings.append({r.line, kind, {*date, value}});
        else
            out.refused.append({r.line, r.text, why.join(QStringLiteral("；"))});
    }
    return out;
}

} // namespace radirivo
