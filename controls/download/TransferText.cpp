#include "download/TransferText.h"

#include <cmath>

namespace radirivo::download {

namespace {

// A whole number as text; -0 shows as 0.
QString wholeNumber(double value) {
    return QString::number(value + 0.0, 'f', 0);
}

// VB's Mod on a rounded value: the remainder keeps the sign of the dividend.
double mod60(double wholeValue) {
    return std::fmod(wholeValue, 60.0);
}

// The 1-based position of the first "." at or after 1-based position start, 0 when none.
qsizetype dotFrom(const QString &text, qsizetype start) {
    return text.indexOf(QLatin1Char('.'), start - 1) + 1;
}

} // namespace

double roundHalfEven(double value) {
    const double nearest = std::round(value); // ties away from zero
    if (std::fabs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return nearest;
}

QString speedText(double bytesPerSecond, const QLocale &locale) {
    const double v = bytesPerSecond;
    if (v >= 0 && v <= 1023)
        return wholeNumber(roundHalfEven(v)) + QStringLiteral(" Bytes/S");
    if (v >= 1024 && v <= 1048575) {
        QString text = QString::number(roundHalfEven(v / 1024 * 100) / 100, 'f', 2);
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        text.replace(QLatin1Char('.'), locale.decimalPoint());
        return text + QStringLiteral(" KB/S");
    }
    return {};
}

QString timeText(float seconds) {
    const double t = seconds;
    if (t >= 0 && t <= 59)
        return wholeNumber(std::round(t)) + QStringLiteral(" sec"); // Format "0": ties away from zero
    if (t >= 60 && t <= 3599)
        return wholeNumber(std::floor(t / 60)) + QStringLiteral(" min ") +
               wholeNumber(mod60(roundHalfEven(t))) + QStringLiteral(" sec");
    return wholeNumber(std::floor(t / 3600)) + QStringLiteral(" hr ") +
           wholeNumber(mod60(roundHalfEven(t / 60))) + QStringLiteral(" min");
}

std::optional<QString> keepTypeName(const QString &url, const QString &saveLocation) {
    const qsizetype urlStart = url.size() - 5;
    const qsizetype saveStart = saveLocation.size() - 5;
    if (urlStart < 1 || saveStart < 1)
        return std::nullopt;
    const qsizetype pu = dotFrom(url, urlStart);
    const qsizetype ps = dotFrom(saveLocation, saveStart);
    return saveLocation.left(ps) + url.right(url.size() - pu);
}

} // namespace radirivo::download
