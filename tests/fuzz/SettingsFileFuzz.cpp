// config.ini as anyone may have left it: every key the program reads, then one
// key written. What is written reads back, and every other line keeps its bytes.
#include "FuzzQt.h"
#include "FuzzTarget.h"

#include "accounts/Settings.h"
#include "platform/GbkText.h"

#include <QList>

using namespace radirivo;

namespace {

// The lines of a file without their line breaks. A CR at a line's end belongs to
// the break (the writer writes every line with the file's break), whether or not a
// LF follows it, as at the end of a file that does not end with a break.
QList<QByteArray> lines(const QByteArray &data) {
    QList<QByteArray> out = data.split('\n');
    if (data.endsWith('\n'))
        out.removeLast();
    for (QByteArray &l : out)
        while (l.endsWith('\r'))
            l.chop(1);
    return out;
}

// Whether after is before with one change in one place: a line replaced (the key's),
// one inserted (a key into its section) or two appended (a new section and its key).
bool oneChange(const QList<QByteArray> &before, const QList<QByteArray> &after) {
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return before.size() - head - tail <= 1 && after.size() - head - tail <= 2;
}

} // namespace

RADIRIVO_FUZZ_TARGET("settings_file") {
    fuzz::Input in(data, size);
    const unsigned choice = in.byte();
    const QString typed = QString::fromUtf8(fuzz::bytes(in.piece(120)));
    const QByteArray file = fuzz::bytes(in.rest());

    const QString path = fuzz::scratchFolder() + QStringLiteral("/config.ini");
    QString error;
    RADIRIVO_FUZZ_CHECK(writeFileAtomically(path, file, &error));
    static const char *const keys[][2] = {{"MAIN", "User"},    {"MAIN", "PassWord"}, {"version", "ver"},
                                          {"version", "Nav"},  {"version", "ver1"},  {"logo", "ADnum_0"},
                                          {"logo", "ADurl_7"}, {"main", "user"},     {"Logo", "adnum_3"}};
    for (const auto &k : keys) {
        const QString v = readProfileString(path, QString::fromLatin1(k[0]), QString::fromLatin1(k[1]), {});
        RADIRIVO_FUZZ_CHECK(toGbk(v).size() <= settingValueBytes);
    }

    const auto &[section, key] = keys[choice % std::size(keys)];
    // A value as the program stores one: no line break, no blank at either end, short.
    QString value = typed;
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    value = cutToGbkBytes(value.trimmed(), 60).trimmed();
    if (!toGbkStrict(value))
        value = QStringLiteral("用户A");
    RADIRIVO_FUZZ_CHECK(
        writeProfileString(path, QString::fromLatin1(section), QString::fromLatin1(key), value));
    RADIRIVO_FUZZ_CHECK(readProfileString(path, QString::fromLatin1(section), QString::fromLatin1(key),
                                          QStringLiteral("<missing>")) == value);
    QByteArray after;
    RADIRIVO_FUZZ_CHECK(readFileBytes(path, &after, &error));
    RADIRIVO_FUZZ_CHECK(oneChange(lines(file), lines(after)));
}
