/*
 * Presents GridRows as a three-column table: row 0 holds titles, column 0 holds numbers and column
 * 2 holds values. From row 1 on, each value that readingNumber can parse gets a mark from
 * readingMark against low_ and upper_. The mark is appended in the display text and spelled out in
 * the tooltip and accessible text, while rows() returns the cells unchanged. setRows resets the
 * whole model; setLimits only signals the value column.
 */
#include "readings/SeriesGridModel.h"

#include "readings/ReadingValue.h"

namespace radirivo {

void SeriesGridModel::setRows(const GridRows &rows) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

void SeriesGridModel::setLimits(double low, double upper) {
    // Unchanged limits send no signal. Otherwise only column 2, rows 1 to the last, is announced,
    // because the title row never carries a mark. A grid holding only the title row announces
    // nothing.
    if (low == low_ && upper == upper_)
        return;
    low_ = low;
    upper_ = upper;
    if (rows_.rows.size() > 1)
        emit dataChanged(index(1, 2), index(int(rows_.rows.size()) - 1, 2));
}

int SeriesGridModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(rows_.rows.size());
}

int SeriesGridModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant SeriesGridModel::data(const QModelIndex &index, int role) const {
    // Out-of-range indexes get an empty QVariant.
    if (!index.isValid() || index.row() >= rows_.rows.size() || index.column() > 2)
        return {};
    const QString &cell = rows_.rows[index.row()][size_t(index.column())];
    if (index.row() > 0 && index.column() == 2 &&
        (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)) {
        const auto number = readingNumber(cell);
        // A value that readingNumber cannot parse gets no mark and is shown as typed.
        const QString mark = number ? readingMark(*number, low_, upper_) : QString();
        if (role == Qt::DisplayRole)
            return cell + mark;
        // Without a mark there is no tooltip, and screen readers hear the plain value.
        if (mark.isEmpty())
            return role == Qt::AccessibleTextRole ? QVariant(cell) : QVariant();
        // "below 3.9" / "at or above the upper limit 6.1", for the tooltip and screen readers
        const QString said = mark == QStringLiteral("↓")
                                 ? QStringLiteral("低于%1").arg(limitText(low_))
                                 : QStringLiteral("达到或超过上限%1").arg(limitText(upper_));
        return role == Qt::ToolTipRole ? said : cell + QLatin1Char(' ') + said;
    }
    if (role == Qt::DisplayRole)
        return cell;
    // Value cells fall through to here for alignment, so every cell is centred.
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags SeriesGridModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The title row and the number column are enabled but cannot be selected; no cell is editable.
    if (index.row() == 0 || index.column() == 0)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace radirivo
