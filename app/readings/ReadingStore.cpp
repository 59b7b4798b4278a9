#include "readings/ReadingStore.h"

#include "platform/GbkText.h"
#include "platform/ProgramFolder.h"
#include "platform/Text.h"

#include <QFileInfo>
#include <cerrno>

namespace radirivo {

namespace {

const QString recordSeparator = QStringLiteral("||");
const QChar fieldSeparator = QLatin1Char(';');

// Where record n (1 for the first reading) of a trimmed series text starts
// (at the "||" before it) and ends, splitting as parseToRowsAt does; nothing
// when the text has fewer records.
std::optional<std::pair<qsizetype, qsizetype>> recordSpan(QStringView text, int n) {
    auto nextSeparator = [&](qsizetype from) { return text.indexOf(recordSeparator, from); };
    qsizetype at = nextSeparator(0);
    for (int i = 1; i < n && at >= 0; ++i)
        at = nextSeparator(at + 2);
    if (n < 1 || at < 0)
        return std::nullopt;
    const qsizetype next = nextSeparator(at + 2);
    return std::pair{at, next < 0 ? text.size() : next};
}

} // namespace

QString seriesFileName(SeriesKind kind) {
    return kind == SeriesKind::Fasting ? QStringLiteral("BeforEate.txt") : QStringLiteral("AfterEate.txt");
}

QString chartImageName(SeriesKind kind) {
    return kind == SeriesKind::Fasting ? QStringLiteral("BeforEate.bmp") : QStringLiteral("AfterEate.bmp");
}

// "时间;检测值": time; measured value
QString seriesHeader() {
    return QStringLiteral("时间;检测值");
}

GridRows::GridRows() {
    rows.append({QString(), QStringLiteral("时间"), QStringLiteral("检测值")});
}

// Reading numbers as shared texts: a rebuilt grid copies them instead of
// formatting and allocating one per row.
const QString &readingNumberText(qsizetype i) {
    thread_local QList<QString> cache;
    while (cache.size() <= i)
        cache.append(QString::number(cache.size()));
    return cache[i];
}

int parseToRowsAt(const QString &text, GridRows &rows) {
    const QString trimmed = TrimSpaces(text);
    if (trimmed.isEmpty())
        return 0;
    // One pass over the characters, splitting at "||" from the left as a
    // split does ("|||" is one separator and a "|" that starts the next
    // record).
    const QChar *p = trimmed.constData();
    const qsizetype size = trimmed.size();
    auto nextSeparator = [&](qsizetype from) -> qsizetype {
        for (qsizetype k = from; k + 1 < size; ++k)
            if (p[k] == u'|' && p[k + 1] == u'|')
                return k;
        return -1;
    };
    // Rows that already hold a record's fields keep their strings: after a
    // change the grid is rebuilt from text that is mostly what it showed.
    qsizetype next = 1;
    auto setRow = [&](QStringView date, QStringView value) {
        if (next == rows.rows.size())
            rows.rows.append({readingNumberText(next), date.toString(), value.toString()});
        else {
            auto &row = rows.rows[next];
            row[0] = readingNumberText(next);
            if (row[1] != date)
                row[1] = date.toString();
            if (row[2] != value)
                row[2] = value.toString();
        }
        ++next;
    };
    auto setEmptyRow = [&] {
        if (next == rows.rows.size())
            rows.rows.append(std::array<QString, 3>{});
        else
            rows.rows[next] = {};
        ++next;
    };
    if (rows.rows.isEmpty())
        rows.rows.append(std::array<QString, 3>{});
    rows.rows[0] = {QString(), QStringLiteral("时间"), QStringLiteral("检测值")};
    rows.rows.reserve(size / 16 + 1);
    int bad = 0;
    for (qsizetype at = nextSeparator(0); at >= 0;) {
        const qsizetype start = at + 2;
        at = nextSeparator(start);
        if (bad) {
            setEmptyRow(); // rows after a bad record stay empty
            continue;
        }
        const qsizetype end = at < 0 ? size : at;
        qsizetype semi = start;
        while (semi < end && p[semi] != u';')
            ++semi;
        if (semi == end) {
            bad = int(next);
            setEmptyRow();
            continue;
        }
        qsizetype valueEnd = semi + 1;
        while (valueEnd < end && p[valueEnd] != u';')
            ++valueEnd; // fields after the value are ignored
        setRow(QStringView(p + start, semi - start), QStringView(p + semi + 1, valueEnd - semi - 1));
    }
    rows.rows.resize(next);
    return bad;
}

QList<GlucoseReading> readingsOf(const QString &seriesText) {
    QList<GlucoseReading> out;
    const QString text = TrimSpaces(seriesText);
    const QList<QStringView> records = QStringView(text).split(recordSeparator);
    for (qsizetype i = 1; i < records.size(); ++i) {
        const QStringView record = records[i];
        const qsizetype semi = record.indexOf(fieldSeparator);
        if (semi < 0) {
            out.append({record.toString(), QString()});
            continue;
        }
        QStringView value = record.mid(semi + 1);
        if (const qsizetype more = value.indexOf(fieldSeparator); more >= 0)
            value = value.left(more); // fields after the value are ignored
        out.append({record.left(semi).toString(), value.toString()});
    }
    return out;
}

QString RowsToText(const GridRows &rows) {
    QString text;
    for (const auto &row : rows.rows)
        text += row[1] + fieldSeparator + row[2] + recordSeparator;
    if (text.endsWith(recordSeparator))
        text.chop(recordSeparator.size());
    return text;
}

ReadingStore::ReadingStore(Dialogs &dialogs, QString folder)
    : dialogs_(dialogs), folder_(folder.isEmpty() ? programFolder() : std::move(folder)) {}

QString ReadingStore::seriesPath(SeriesKind kind) const {
    return folder_ + QLatin1Char('/') + seriesFileName(kind);
}

std::optional<QString> ReadingStore::load(SeriesKind kind, bool missingIsEmpty) {
    QByteArray bytes;
    QString error;
    if (!readFileBytes(seriesPath(kind), &bytes, &error)) {
        if (missingIsEmpty && !QFileInfo::exists(seriesPath(kind)))
            return seriesHeader();
        dialogs_.message(error);
        return std::nullopt;
    }
    return fromGbk(bytes);
}

std::optional<QString> ReadingStore::LoadSeriesText(SeriesKind kind) {
    return load(kind, false);
}

bool ReadingStore::SaveSeriesText(SeriesKind kind, const QString &text, GridRows *rows) {
    const auto bytes = toGbkStrict(text);
    if (!bytes) {
        // "…含有无法保存的字符": holds a character that cannot be saved
        dialogs_.message(QStringLiteral("检测数据中含有无法保存的字符，记录没有保存"));
        return false;
    }
    QString error;
    if (!writeFileAtomically(seriesPath(kind), *bytes, &error)) {
        dialogs_.message(error);
        return false;
    }
    // The grid shows what the file holds now, so read it back. When the bytes
    // are the ones just written, their text is the text we already have.
    QByteArray back;
    if (!readFileBytes(seriesPath(kind), &back, &error)) {
        dialogs_.message(error);
        return false;
    }
    if (rows)
        ParseToRows(back == *bytes ? text : fromGbk(back), *rows);
    return true;
}

bool ReadingStore::ParseToRows(const QString &text, GridRows &rows) {
    const int bad = parseToRowsAt(text, rows);
    if (bad == 0)
        return true;
    // Record n has no ";" between date and value.
    dialogs_.message(QStringLiteral("第%1条记录格式有误（缺少“;”），其后的记录无法显示").arg(bad));
    return false;
}

GridRows ReadingStore::loadRows(SeriesKind kind, GridRows rows) {
    const auto text = load(kind, true);
    // Blank text leaves a grid as it was; a page opened on it shows no reading.
    if (!text || TrimSpaces(*text).isEmpty())
        return GridRows();
    ParseToRows(*text, rows);
    return rows;
}

std::optional<QString> ReadingStore::refusalForValue(const QString &value) {
    if (value.contains(QLatin1Char('|')) || value.contains(fieldSeparator))
        // The separators of the file cannot stand inside a value.
        return QStringLiteral("检测值中不能含有“|”或“;”");
    if (!toGbkStrict(value))
        return QStringLiteral("检测值中含有无法保存的字符");
    return std::nullopt;
}

std::optional<QString> ReadingStore::loadForChange(SeriesKind kind, const QString &value) {
    if (auto why = refusalForValue(value)) {
        dialogs_.error(*why);
        return std::nullopt;
    }
    return LoadSeriesText(kind);
}

bool ReadingStore::AppendReading(SeriesKind kind, const QString &date, const QString &value, GridRows *rows) {
    const auto text = loadForChange(kind, value);
    if (!text)
        return false;
    return SaveSeriesText(kind, *text + recordSeparator + date + fieldSeparator + value, rows);
}

bool ReadingStore::ReplaceReadingAt(SeriesKind kind, int n, const QString &date, const QString &value,
                                    GridRows *rows, const ShownNumber &shownAs) {
    auto shown = [&](qsizetype fileNumber) { return shownAs ? shownAs(int(fileNumber)) : int(fileNumber); };
    const auto text = loadForChange(kind, value);
    if (!text)
        return false;
    // Rebuild from the file as it is now, never from a stale or partial grid:
    // a grid cut short by a bad record would drop the readings after it.
    GridRows current;
    if (!ParseToRows(*text, current))
        return false;
    if (n < 1 || n > current.readingCount()) {
        // "没有可修改的记录": there is no such record to modify
        dialogs_.message(QStringLiteral("没有第%1条记录，记录没有修改").arg(shown(n)));
        return false;
    }
    current.rows[n][1] = date;
    current.rows[n][2] = value;
    // A field that ends or starts in "|" (only a file edited by hand holds one) runs
    // into the separators of the rebuilt text and would read back as other readings.
    const QString rebuilt = RowsToText(current);
    GridRows back;
    parseToRowsAt(rebuilt, back);
    if (back != current) {
        qsizetype differs = 1;
        while (differs < current.rows.size() && differs < back.rows.size() &&
               current.rows[differs] == back.rows[differs])
            ++differs;
        // "第n条记录中含有“|”，无法重写文件，记录没有修改": record n holds "|"; the file
        // cannot be rewritten, nothing was modified.
        dialogs_.message(QStringLiteral("第%1条记录中含有“|”，无法重写文件，记录没有修改")
                             .arg(shown(std::min(differs, back.rows.size() - 1))));
        return false;
    }
    return SaveSeriesText(kind, rebuilt, rows);
}

ReadingStore::RemoveResult ReadingStore::RemoveReadingAt(SeriesKind kind, int n, const QString &date,
                                                         const QString &value, GridRows *rows) {
    const auto text = LoadSeriesText(kind);
    if (!text)
        return RemoveResult::Failed;
    // Only a reading the grid shows filled can be named; rows after a record
    // without ";" are blank there.
    GridRows current;
    parseToRowsAt(*text, current);
    if (n < 1 || n > current.readingCount() || current.rows[n][0].isEmpty() || current.rows[n][1] != date ||
        current.rows[n][2] != value)
        return RemoveResult::NotFound;
    // The record goes with the "||" before it; every other byte of the file stays.
    qsizetype lead = 0; // the grid was parsed from the text without its leading spaces
    while (lead < text->size() && (*text)[lead] == QLatin1Char(' '))
        ++lead;
    const auto span = recordSpan(QStringView(*text).mid(lead), n);
    if (!span)
        return RemoveResult::NotFound;
    QString rest = *text;
    rest.remove(lead + span->first, span->second - span->first);
    return SaveSeriesText(kind, rest, rows) ? RemoveResult::Removed : RemoveResult::Failed;
}

std::optional<QString> ReadingStore::SeriesTextWithoutHeader(SeriesKind kind) {
    auto text = load(kind, true);
    if (!text)
        return std::nullopt;
    text->remove(seriesHeader() + recordSeparator);
    return text;
}

std::optional<QList<GlucoseReading>> ReadingStore::readings(SeriesKind kind) {
    const auto text = load(kind, true);
    if (!text)
        return std::nullopt;
    return readingsOf(*text);
}

} // namespace radirivo
