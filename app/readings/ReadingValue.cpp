#include "readings/ReadingValue.h"

#include "platform/Text.h"

#include <charconv>
#include <cmath>

namespace radirivo {

namespace {

QChar halfWidth(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'０' && u <= u'９')
        return QChar(u'0' + (u - u'０'));
    switch (u) {
    case u'．': // full-width full stop
    case u'。': // ideographic full stop: the "." key with Chinese punctuation on
        return QLatin1Char('.');
    case u'，': // full-width comma
        return QLatin1Char(',');
    case u'\u3000': // ideographic space
        return QLatin1Char(' ');
    default:
        return c;
    }
}

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

bool isPlainDecimal(QStringView value) {
    int digits = 0, points = 0;
    for (const QChar c : value) {
        if (isDigit(c))
            ++digits;
        else if (c == QLatin1Char('.') && ++points == 1)
            continue;
        else
            return false;
    }
    return digits > 0;
}

QString normaliseTypedValue(const QString &typed) {
    QString mapped;
    mapped.reserve(typed.size());
    for (const QChar c : typed)
        mapped += halfWidth(c);
    mapped = TrimSpaces(mapped);
    // One comma between digits is a decimal comma ("5,6"); no glucose reading
    // runs into the thousands.
    const qsizetype comma = mapped.indexOf(QLatin1Char(','));
    if (comma > 0 && comma + 1 < mapped.size() && mapped.count(QLatin1Char(',')) == 1 &&
        !mapped.contains(QLatin1Char('.')) && isDigit(mapped[comma - 1]) && isDigit(mapped[comma + 1]))
        mapped[comma] = QLatin1Char('.');
    return isPlainDecimal(mapped) ? mapped : typed;
}

QString comparableValue(const QString &value) {
    QString v = normaliseTypedValue(TrimSpaces(value));
    if (!isPlainDecimal(v))
        return value;
    qsizetype point = v.indexOf(QLatin1Char('.'));
    if (point >= 0) {
        qsizetype end = v.size();
        while (end > point + 1 && v[end - 1] == QLatin1Char('0'))
            --end;
        v.truncate(end == point + 1 ? point : end);
    }
    point = v.indexOf(QLatin1Char('.'));
    const qsizetype whole = point < 0 ? v.size() : point;
    qsizetype zeros = 0;
    while (zeros + 1 < whole && v[zeros] == QLatin1Char('0'))
        ++zeros;
    v.remove(0, zeros);
    if (v.isEmpty() || v.startsWith(QLatin1Char('.')))
        v.prepend(QLatin1Char('0')); // ".0" and ".5"
    return v;
}

std::optional<double> readingNumber(QStringView value) {
    // Nearly every stored value is a plain decimal; reading those directly
    // keeps a chart of a long series quick. Anything else goes the general way.
    if (value.size() < 32 && isPlainDecimal(value)) {
        char digits[32];
        for (qsizetype i = 0; i < value.size(); ++i)
            digits[i] = char(value[i].unicode());
        double v = 0;
        const auto [end, error] = std::from_chars(digits, digits + value.size(), v);
        if (error == std::errc() && end == digits + value.size())
            return v;
    }
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace radirivo
