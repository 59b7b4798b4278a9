#pragma once

#include "readings/ReadingStore.h"

#include <QAbstractTableModel>

namespace radirivo {

// The grid rows as a table for the series pages. Row 0 holds the titles and
// column 0 the reading numbers; neither can be selected.
class SeriesGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(const GridRows &rows);
    const GridRows &rows() const { return rows_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    GridRows rows_;
};

} // namespace radirivo
