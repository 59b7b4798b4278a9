#include "readings/ReadingOrder.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace radirivo {

namespace {

int digitsAt(QStringView text, qsizetype from, qsizetype count) {
    int n = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c - u'0');
    }
    return n;
}

bool leapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

std::optional<int> dateSortKey(QStringView date) {
    // Parsing with QDate for each of 100,000 readings on every change costs
    // more than the rest of the rebuild; the fixed form is read directly.
    if (date.size() != 10 || date[4] != u'-' || date[7] != u'-')
        return std::nullopt;
    const int year = digitsAt(date, 0, 4), month = digitsAt(date, 5, 2), day = digitsAt(date, 8, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return std::nullopt;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > days[month - 1] + (month == 2 && leapYear(year) ? 1 : 0))
        return std::nullopt;
    return year * 10000 + month * 100 + day;
}

namespace detail {

QList<int> orderByKeys(const QList<quint32> &keys) {
    const qsizetype n = keys.size();
    QList<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Readings are mostly entered day by day, so the file is usually in order already.
    if (std::is_sorted(keys.begin(), keys.end()))
        return order;
    // Key and file index in one number: plain comparisons keep the readings of
    // a day in the order entered, as a stable sort would, at a fraction of its cost.
    auto packed = [&](qsizetype i) { return (quint64(keys[i]) << 32) | quint64(i); };
    // A file is mostly in order with a few readings entered late. Those few are
    // sorted alone and merged into the rest, which is in order already.
    std::vector<quint64> inOrder, late;
    inOrder.reserve(size_t(n));
    quint32 highest = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (keys[i] >= highest) {
            highest = keys[i];
            inOrder.push_back(packed(i));
        } else {
            late.push_back(packed(i));
        }
    }
    std::sort(late.begin(), late.end());
    std::vector<quint64> merged(static_cast<size_t>(n));
    std::merge(inOrder.begin(), inOrder.end(), late.begin(), late.end(), merged.begin());
    for (qsizetype i = 0; i < n; ++i)
        order[i] = int(merged[size_t(i)] & 0xFFFFFFFFu);
    return order;
}

} // namespace detail

QList<int> displayOrder(const QList<GlucoseReading> &readings) {
    return displayOrder(readings.size(), [&](qsizetype i) { return QStringView(readings[i].date); });
}

GridRows displayRows(const GridRows &fileRows, QList<int> *fileNumbers) {
    const qsizetype n = fileRows.readingCount();
    const QList<int> order =
        n > 0 ? displayOrder(n, [&](qsizetype i) { return QStringView(fileRows.rows[i + 1][1]); })
              : QList<int>();
    bool inOrder = true;
    for (qsizetype i = 0; i < n && inOrder; ++i)
        inOrder = order[i] == i;
    if (fileNumbers) {
        fileNumbers->resize(n + 1);
        (*fileNumbers)[0] = 0;
        for (qsizetype i = 0; i < n; ++i)
            (*fileNumbers)[i + 1] = order[i] + 1;
    }
    if (inOrder)
        return fileRows;
    GridRows shown;
    shown.rows.resize(n + 1);
    shown.rows[0] = fileRows.rows[0];
    // Each cell is shared once, straight into its place: for a long series the
    // copies, not the sort, are what costs.
    for (qsizetype i = 0; i < n; ++i) {
        const auto &from = fileRows.rows[order[i] + 1];
        auto &to = shown.rows[i + 1];
        // Rows a bad record left unfilled stay without a number.
        if (!from[0].isEmpty())
            to[0] = readingNumberText(i + 1);
        to[1] = from[1];
        to[2] = from[2];
    }
    return shown;
}

} // namespace radirivo
