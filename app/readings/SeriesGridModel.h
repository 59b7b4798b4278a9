#pragma once

#include "readings/GlucoseTargets.h"
#include "readings/ReadingStore.h"

#include <QAbstractTableModel>

namespace radirivo {

// The grid rows as a table for the series pages. Row 0 holds the titles and
// column 0 the reading numbers; neither can be selected. A value is shown
// with its mark ("2.8↓", "7.2↑"); rows() keeps it as stored.
class SeriesGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(const GridRows &rows);
    const GridRows &rows() const { return rows_; }
    // The limits the marks follow.
    void setLimits(double low, double upper);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    GridRows rows_;
    double low_ = GlucoseTargets::defaultLow;
    double upper_ = GlucoseTargets::defaultFastingUpper;
};

} // namespace radirivo
