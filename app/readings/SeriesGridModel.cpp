#include "readings/SeriesGridModel.h"

namespace radirivo {

void SeriesGridModel::setRows(const GridRows &rows) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

int SeriesGridModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(rows_.rows.size());
}

int SeriesGridModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant SeriesGridModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rows_.rows.size() || index.column() > 2)
        return {};
    if (role == Qt::DisplayRole)
        return rows_.rows[index.row()][size_t(index.column())];
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags SeriesGridModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.row() == 0 || index.column() == 0)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace radirivo
