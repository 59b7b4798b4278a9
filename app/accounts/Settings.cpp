#include "accounts/Settings.h"

#include "platform/GbkText.h"

#include <QFileInfo>
#include <QList>

namespace radirivo {

namespace {

struct Line {
    QByteArray bytes; // without the line break
    QString text;     // decoded, for matching only
};

QList<Line> splitLines(const QByteArray &data) {
    QList<Line> lines;
    if (data.isEmpty())
        return lines;
    const QList<QByteArray> pieces = data.split('\n');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QByteArray content = pieces[i];
        if (content.endsWith('\r'))
            content.chop(1);
        // The last line of a file that does not end with a line break has no break
        // of its own: a CR there is one of its bytes, and a rewrite keeps it.
        const bool unended = i == pieces.size() - 1;
        lines.append({unended ? pieces[i] : content, fromGbk(content)});
    }
    // A final line break leaves one empty piece that is not a line.
    if (data.endsWith('\n'))
        lines.removeLast();
    return lines;
}

QString trimBlanks(const QString &s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == QLatin1Char(' ') || s[b] == QLatin1Char('\t')))
        ++b;
    while (e > b && (s[e - 1] == QLatin1Char(' ') || s[e - 1] == QLatin1Char('\t')))
        --e;
    return s.mid(b, e - b);
}

// The section a line opens, or nothing when it opens none.
std::optional<QString> sectionOf(const QString &line) {
    const QString t = trimBlanks(line);
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    return trimBlanks(t.mid(1, close - 1));
}

std::optional<QString> keyOf(const QString &line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    return trimBlanks(line.left(eq));
}

bool sameName(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<QString> readProfileValue(const QString &path, const QString &section, const QString &key) {
    QByteArray data;
    if (!readFileBytes(path, &data, nullptr))
        return std::nullopt;
    bool inSection = false;
    for (const Line &line : splitLines(data)) {
        if (auto s = sectionOf(line.text)) {
            // Only the first section of that name counts.
            if (inSection)
                break;
            inSection = sameName(*s, section);
            continue;
        }
        if (!inSection)
            continue;
        if (auto k = keyOf(line.text); k && sameName(*k, key))
            return trimBlanks(line.text.mid(line.text.indexOf(QLatin1Char('=')) + 1));
    }
    return std::nullopt;
}

QString readProfileString(const QString &path, const QString &section, const QString &key,
                          const QString &defaultValue) {
    const auto value = readProfileValue(path, section, key);
    return value ? cutToGbkBytes(*value, settingValueBytes) : defaultValue;
}

bool writeProfileString(const QString &path, const QString &section, const QString &key,
                        const QString &value) {
    QByteArray data;
    if (!readFileBytes(path, &data, nullptr)) {
        // Only a file that is not there at all is created. Anything else under
        // the name that cannot be read (a folder, a link that leads nowhere, a
        // file we may not read) stays as it is rather than being replaced by a
        // file of one key.
        const QFileInfo entry(path);
        if (entry.exists() || entry.isSymLink())
            return false;
        data.clear();
    }
    const QByteArray eol = (data.isEmpty() || data.contains("\r\n")) ? QByteArray("\r\n") : QByteArray("\n");

    // A line break inside a value would end it early and start a bogus line.
    QString flat = value;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray newLine = toGbk(key) + '=' + toGbk(flat);

    QList<Line> lines = splitLines(data);
    qsizetype sectionAt = -1, insertAt = -1, keyAt = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (auto s = sectionOf(lines[i].text)) {
            if (sectionAt >= 0)
                break;
            if (sameName(*s, section)) {
                sectionAt = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionAt < 0)
            continue;
        if (!trimBlanks(lines[i].text).isEmpty())
            insertAt = i + 1;
        if (auto k = keyOf(lines[i].text); k && sameName(*k, key)) {
            keyAt = i;
            break;
        }
    }

    if (keyAt >= 0) {
        lines[keyAt].bytes = newLine;
    } else if (sectionAt >= 0) {
        lines.insert(insertAt, {newLine, {}});
    } else {
        lines.append({'[' + toGbk(section) + ']', {}});
        lines.append({newLine, {}});
    }

    QByteArray out;
    for (const Line &l : lines)
        out += l.bytes + eol;
    // A file that did not end with a line break keeps that shape.
    if (!data.isEmpty() && !data.endsWith('\n'))
        out.chop(eol.size());
    return writeFileAtomically(path, out, nullptr);
}

QString ReadSetting(const QString &section, const QString &key, const QString &defaultValue) {
    return readProfileString(ConfigFilePath, section, key, defaultValue);
}

QString ReadWholeSetting(const QString &section, const QString &key) {
    return readProfileValue(ConfigFilePath, section, key).value_or(QString());
}

bool WriteSetting(const QString &section, const QString &key, const QString &value) {
    return writeProfileString(ConfigFilePath, section, key, value);
}

} // namespace radirivo
