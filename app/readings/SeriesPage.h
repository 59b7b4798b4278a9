#pragma once

#include "readings/ReadingStore.h"

#include <QDate>
#include <functional>

namespace radirivo {

// The behaviour of one series page without its widgets: the grid rows with a
// current row, the two editors (date picker and value box) and the three
// buttons. The window keeps its controls in step through the callbacks.
class SeriesPage {
public:
    SeriesPage(SeriesKind kind, Dialogs &dialogs, ReadingStore &store);

    SeriesKind kind() const { return kind_; }
    const GridRows &rows() const { return rows_; }
    // The grid row of the reading last selected; 0 when the grid shows no reading.
    int currentRow() const { return currentRow_; }

    // The editors.
    QDate date;
    QString value;

    // Keyboard focus back into the value box.
    std::function<void()> focusValueBox;
    // The grid rows or the current row changed.
    std::function<void()> rowsChanged;

    // Fills the grid from the series file.
    void Load();
    // A row picked in the grid feeds the editors; the title row feeds nothing.
    void SelectRow(int row);

    bool AddReading();
    bool ModifyReading();
    bool DeleteReading();

    static QString dateText(const QDate &date);

private:
    // The typed value trimmed of spaces; nothing (message shown) when it cannot be stored.
    std::optional<QString> acceptedValue();
    // A number outside what a meter shows is saved only when the user says so.
    bool confirmMeterRange(const QString &v);
    void refresh(const GridRows &rows);
    QString currentNumber() const;

    SeriesKind kind_;
    Dialogs &dialogs_;
    ReadingStore &store_;
    GridRows rows_;
    int currentRow_ = 0;
};

} // namespace radirivo
