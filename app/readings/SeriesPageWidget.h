#pragma once

#include "readings/SeriesPage.h"

#include <QWidget>
#include <tuple>

class QDateEdit;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QTableView;

namespace radirivo {

class SeriesGridModel;

// One series page on the main window's tab control: the grid, the date picker,
// the value box, the add, modify and delete buttons and the upload button, each
// carrying its name (MSHFlexGrid1, DTPicker1, Text1, Command1, Command4, Command6,
// Command12 for the fasting page; MSHFlexGrid2, DTPicker2, Text2, Command9,
// Command8, Command7, Command11 after a meal). What the editing buttons do is
// SeriesPage's; the widget keeps the controls in step with it. The upload is the
// main window's, which connects the button.
class SeriesPageWidget : public QWidget {
    Q_OBJECT
public:
    SeriesPageWidget(SeriesKind kind, Dialogs &dialogs, ReadingStore &store, QWidget *parent = nullptr);

    SeriesPage &logic() { return logic_; }
    // Fills the grid from the series file; the editors keep what they hold.
    void open();
    void focusValueBox();
    // The grid's marks again, after the targets changed; rows and selection stay.
    void showMarks() { showRows(); }
    // A link to another view, under the upload button.
    void addLink(QWidget *link);

    QTableView *grid;
    QDateEdit *picker;
    QLineEdit *valueBox;
    QPushButton *add, *modify, *remove, *upload;
    // The controls in the order above, for naming them elsewhere.
    auto controls() const { return std::tuple(grid, picker, valueBox, add, modify, remove, upload); }

private:
    void showRows();
    void feedEditors(int row);
    void takeEditors();

    SeriesPage logic_;
    SeriesGridModel *model_;
    QGridLayout *layout_;
    bool rebuilding_ = false; // the grid is being filled, so its current row moves by itself
    bool picked_ = false;     // the user chose the current row since the page was opened
};

} // namespace radirivo
