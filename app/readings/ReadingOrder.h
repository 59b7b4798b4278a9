#pragma once

#include "readings/ReadingStore.h"

#include <QList>
#include <QStringView>

namespace radirivo {

// The order in which every view shows a series: by date, the readings of one
// day in the order they were entered. A reading whose date cannot be read
// comes after all dated ones, again in the order entered. The file itself is
// never reordered: uploads and other readers see the readings as written.

// A "YYYY-MM-DD" date as yyyymmdd, or nothing when the text is not a real date
// in that form. Cheap enough to run over a whole series on every change.
std::optional<int> dateSortKey(QStringView date);

// For each place shown (0-based), the index in the file of the reading shown
// there. dateOf(i) gives the date text of the i-th reading in the file.
template <class DateOf> QList<int> displayOrder(qsizetype count, DateOf dateOf);

QList<int> displayOrder(const QList<GlucoseReading> &readings);

// The grid rows of a series (file order, as ParseToRows gives them) in the
// order shown, each numbered by its place. fileNumbers, when given, receives
// for each row shown its reading's number in the file (0 for the title row).
// A file already in date order comes back as it is, without a copy.
GridRows displayRows(const GridRows &fileRows, QList<int> *fileNumbers = nullptr);

namespace detail {
QList<int> orderByKeys(const QList<quint32> &keys);
}

template <class DateOf> QList<int> displayOrder(qsizetype count, DateOf dateOf) {
    QList<quint32> keys;
    keys.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        // Undated readings sort after every real date.
        const auto key = dateSortKey(dateOf(i));
        keys.append(key ? quint32(*key) : 0xFFFFFFFFu);
    }
    return detail::orderByKeys(keys);
}

} // namespace radirivo
