#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace radirivo {

// What a home blood-glucose meter can show, in mmol/L. A value outside it is
// most likely a typing slip, so the user is asked before it is stored.
constexpr double meterMinimum = 1.1;
constexpr double meterMaximum = 33.3;

inline bool outsideMeterRange(double value) {
    return value < meterMinimum || value > meterMaximum;
}

// A typed value (already trimmed of spaces) in the form the chart reads:
// full-width digits, the full-width or ideographic point and a decimal comma,
// as Chinese input methods and European habits produce them ("５.６", "5。6",
// "5,6"), become "5.6". Anything that is not a plain decimal number once so
// mapped is returned as it was typed.
QString normaliseTypedValue(const QString &typed);

// True for a plain decimal number: digits with at most one point ("5", "5.6", ".5").
bool isPlainDecimal(QStringView value);

// A value in the form two readings compare by: a number written with more or
// fewer zeros is the same number ("6", "6.0", "06.00" give "6"; ".5" gives
// "0.5"), after the same normalisation as a typed value. Text that is not a
// plain decimal stays as it is. Exact, on the digits: no rounding.
QString comparableValue(const QString &value);

// A stored value read as a number the way the chart reads it; nothing when
// the chart could not draw it.
std::optional<double> readingNumber(QStringView value);

} // namespace radirivo
