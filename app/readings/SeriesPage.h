#pragma once

#include "platform/Clock.h"
#include "readings/ReadingStore.h"

#include <QDate>
#include <functional>

namespace radirivo {

// The behaviour of one series page without its widgets: the grid rows with a
// current row, the two editors (date picker and value box) and the three
// buttons. The window keeps its controls in step through the callbacks.
//
// The grid shows the readings in date order (ReadingOrder); the file keeps
// them in the order written. Row numbers in the grid and in every message are
// the rows as shown, and each row knows the reading of the file it shows.
class SeriesPage {
public:
    SeriesPage(SeriesKind kind, Dialogs &dialogs, ReadingStore &store, const Clock &clock = Clock::system());

    SeriesKind kind() const { return kind_; }
    // The grid rows as shown.
    const GridRows &rows() const { return rows_; }
    // The grid row of the reading last selected; 0 when the grid shows no reading.
    int currentRow() const { return currentRow_; }
    // The number in the file (1 for the first) of the reading shown at row; 0 for none.
    int fileNumberOf(int row) const { return fileNumbers_.value(row); }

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
    // A number outside what a meter shows, or a date after today, is saved
    // only when the user says so; Enter alone answers Cancel.
    bool confirmPlausible(const QString &v);
    // The grid from the file's rows; the current row moves to the row showing
    // file reading follow, when given, else keeps its place.
    void refresh(const GridRows &fileRows, int follow = 0);
    QString currentNumber() const;
    // The row Delete removes: see DeleteReading.
    int rowToDelete(const QString &typed) const;
    int shownNumberOf(int fileNumber) const;

    SeriesKind kind_;
    Dialogs &dialogs_;
    ReadingStore &store_;
    const Clock &clock_;
    GridRows fileRows_; // as the file holds them, which the store rebuilds in place
    GridRows rows_;     // as shown
    QList<int> fileNumbers_;
    int currentRow_ = 0;
    // What selecting a row put into the editors, to tell whether they still name that row.
    struct Selection {
        int row = 0;
        QDate date;
        QString value;
    } selected_;
};

} // namespace radirivo
