/*
 * Builds the Qt controls of one series page around a SeriesPage and keeps the two in step. A click
 * or keyboard move on a grid row goes through feedEditors, which lets SeriesPage select the row
 * and then copies its date and value into the picker and value box. A button click first copies
 * the controls back into SeriesPage's date and value (takeEditors) and then runs the add, modify
 * or delete there. SeriesPage answers through its rowsChanged callback, which refills the grid
 * model in showRows. Two flags are shared between these paths: rebuilding_ keeps a refill from
 * feeding the editors, and picked_ decides whether the current row is drawn as selected.
 */
#include "readings/SeriesPageWidget.h"

#include "readings/SeriesGridModel.h"

#include <QApplication>
#include <QDateEdit>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

namespace radirivo {

namespace {

// The grid's fixed title row and number column look like headings.
class FixedCellsModel : public SeriesGridModel {
public:
    using SeriesGridModel::SeriesGridModel;
    // Row 0 is the title row and column 0 the number column. Both get a grey background, but only
    // row 0 gets the bold font; every other role and cell comes from SeriesGridModel. For example,
    // cell (3,0) is grey but not bold, while cell (0,2) is grey and bold.
    QVariant data(const QModelIndex &index, int role) const override {
        const bool fixed = index.row() == 0 || index.column() == 0;
        if (fixed && role == Qt::BackgroundRole)
            return QColor(230, 230, 230);
        if (index.row() == 0 && role == Qt::FontRole) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return SeriesGridModel::data(index, role);
    }
};

// A marked value ("6.4↑") is drawn with its number centred as every other
// value is, so that the numbers of the column stay in line, and the mark, in
// bold, just after it.
class MarkedValueDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Text without a trailing arrow is painted by the base delegate. For a marked value, the base
    // style draws the cell with the arrow chopped off, so the number lands where an unmarked
    // number would. The number's right edge is then worked out as the text rect's centre plus half
    // the number's width, and the arrow is drawn 3 pixels to the right of it. For example, a
    // centre at x 100 and a number 20 px wide give numberRight 110, so the arrow starts at 113.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        const QString text = index.data().toString();
        if (!text.endsWith(u'↑') && !text.endsWith(u'↓')) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        opt.text = text.chopped(1);
        QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        const int numberRight = area.center().x() + opt.fontMetrics.horizontalAdvance(opt.text) / 2;
        QFont bold = opt.font;
        bold.setBold(true);
        painter->save();
        painter->setFont(bold);
        // The pen follows the selection state so that the arrow matches the number on a
        // highlighted row. save and restore keep the bold font and the pen out of whatever the
        // painter draws next.
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                             : QPalette::Text));
        painter->drawText(QRect(numberRight + 3, area.top(), area.right() - numberRight, area.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, text.right(1));
        painter->restore();
    }
};

// A click into the value box selects its whole text with the caret at the start.
class SelectAllOnClick : public QObject {
public:
    using QObject::QObject;
    // The selection is set from a zero-delay timer. The filter returns false, so the box handles
    // the release itself, and only then is the selection set. Selecting from the end back by the
    // full length leaves the caret at position 0.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *box = static_cast<QLineEdit *>(watched);
            QTimer::singleShot(
                0, box, [box] { box->setSelection(int(box->text().size()), -int(box->text().size())); });
        }
        return false;
    }
};

// The names the main window gives each page's controls.
struct ControlNames {
    const char *grid, *picker, *valueBox, *add, *modify, *remove, *upload;
    const char *gridAccessibleName;
};

// Each kind has one static set of names, so the const char pointers stay valid for the whole run.
// Any kind other than Fasting gets the post-meal names.
const ControlNames &namesOf(SeriesKind kind) {
    static const ControlNames fasting{
        "MSHFlexGrid1", "DTPicker1", "Text1",     "Command1",
        "Command4",     "Command6",  "Command12", "空腹血糖数据"}; // fasting blood-glucose data
    static const ControlNames postMeal{"MSHFlexGrid2", "DTPicker2",        "Text2",
                                       "Command9",     "Command8",         "Command7",
                                       "Command11",    "餐后2小时血糖数据"}; // data two hours after a meal
    return kind == SeriesKind::Fasting ? fasting : postMeal;
}

// The Latin-1 name becomes the object name, so the button can be found by name. The caption
// doubles as the accessible name.
QPushButton *button(const char *name, const QString &caption, QWidget *parent) {
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(caption);
    return b;
}

} // namespace

// The model is owned by the grid. The value column (2) gets the arrow delegate, and the grid
// ignores edit triggers, so values change only through the editors and buttons. In the layout, the
// grid spans rows 0 to 5 of column 0 and the controls sit in columns 1 and 2. Row 4 is left for
// addLink, and row 5 takes the spare height.
SeriesPageWidget::SeriesPageWidget(SeriesKind kind, Dialogs &dialogs, ReadingStore &store, QWidget *parent)
    : QWidget(parent), logic_(kind, dialogs, store) {
    const ControlNames &names = namesOf(kind);
    grid = new QTableView(this);
    grid->setObjectName(QString::fromLatin1(names.grid));
    grid->setAccessibleName(QString::fromUtf8(names.gridAccessibleName));
    model_ = new FixedCellsModel(grid);
    grid->setModel(model_);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setItemDelegateForColumn(2, new MarkedValueDelegate(grid));
    grid->setMinimumWidth(320);

    // "检测日期": date of the measurement; "检测值": measured value
    auto *dateLabel = new QLabel(QStringLiteral("检测日期："), this);
    picker = new QDateEdit(QDate::currentDate(), this);
    picker->setObjectName(QString::fromLatin1(names.picker));
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    picker->setAccessibleName(QStringLiteral("检测日期"));
    dateLabel->setBuddy(picker);
    auto *valueLabel = new QLabel(QStringLiteral("检测值："), this);
    valueBox = new QLineEdit(this);
    valueBox->setObjectName(QString::fromLatin1(names.valueBox));
    valueBox->setAccessibleName(QStringLiteral("检测值"));
    valueBox->installEventFilter(new SelectAllOnClick(valueBox));
    valueLabel->setBuddy(valueBox);
    add = button(names.add, QStringLiteral("增加"), this);                  // add
    modify = button(names.modify, QStringLiteral("修改"), this);            // modify
    remove = button(names.remove, QStringLiteral("删除"), this);            // delete
    upload = button(names.upload, QStringLiteral("同步到服务器 >>"), this); // copy both series to the server

    auto *layout = layout_ = new QGridLayout(this);
    layout->addWidget(grid, 0, 0, 6, 1);
    layout->addWidget(dateLabel, 0, 1);
    layout->addWidget(picker, 0, 2);
    layout->addWidget(valueLabel, 1, 1);
    layout->addWidget(valueBox, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(modify);
    buttons->addWidget(remove);
    layout->addLayout(buttons, 2, 1, 1, 2);
    layout->addWidget(upload, 3, 1, 1, 2);
    layout->setRowStretch(5, 1);
    layout->setColumnStretch(0, 1);

    // The logic reaches the widget only through these two callbacks. Both capture this, which is
    // sound because logic_ is a member and dies with the widget.
    logic_.focusValueBox = [this] { focusValueBox(); };
    logic_.rowsChanged = [this] { showRows(); };

    connect(grid, &QTableView::clicked, this, [this](const QModelIndex &index) { feedEditors(index.row()); });
    // Moving through the grid with the keyboard feeds the editors as a click does.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // While showRows refills the model or moves the current index, the current row
                // changes without any user action. Ignoring those changes keeps a refill from
                // overwriting what the user has typed into the editors.
                if (!rebuilding_ && current.isValid())
                    feedEditors(current.row());
            });
    // The editors are copied into the logic before every action, so it works on what the controls
    // show now. The bool result is not used here; any change reaches the grid through rowsChanged.
    connect(add, &QPushButton::clicked, this, [this] {
        takeEditors();
        logic_.AddReading();
    });
    connect(modify, &QPushButton::clicked, this, [this] {
        takeEditors();
        logic_.ModifyReading();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        takeEditors();
        logic_.DeleteReading();
    });
    // This first fill uses whatever rows the logic holds before Load, and it applies the current
    // target marks.
    showRows();
}

void SeriesPageWidget::open() {
    // Clearing picked_ before Load makes the reloaded grid hold its current row without drawing it
    // as selected, until the user picks a row again.
    picked_ = false;
    logic_.Load();
}

void SeriesPageWidget::focusValueBox() {
    valueBox->setFocus(Qt::OtherFocusReason);
}

void SeriesPageWidget::addLink(QWidget *link) {
    // This places the widget in row 4, columns 1 and 2, of the page's layout. A second call would
    // put another widget into the same cell.
    layout_->addWidget(link, 4, 1, 1, 2, Qt::AlignRight | Qt::AlignTop);
}

void SeriesPageWidget::showRows() {
    // The flag stays set for the whole refill; nothing between here and the reset returns early.
    rebuilding_ = true;
    // The marks follow the targets as they are now: the targets window may have changed them.
    const GlucoseTargets targets = GlucoseTargets::read();
    model_->setLimits(targets.low, targets.upper(logic_.kind()));
    model_->setRows(logic_.rows());
    // The widths are set again after every refill. The last column stretches to fill the rest of
    // the grid.
    grid->setColumnWidth(0, 48);
    grid->setColumnWidth(1, 130);
    // The current row is marked as selected only once the user has picked one;
    // until then the grid just holds it, as the question of modify and delete names it.
    if (logic_.currentRow() > 0)
        grid->selectionModel()->setCurrentIndex(model_->index(logic_.currentRow(), 1),
                                                picked_ ? QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows
                                                        : QItemSelectionModel::NoUpdate);
    rebuilding_ = false;
}

void SeriesPageWidget::feedEditors(int row) {
    // SelectRow sees every row, including the title row 0, so the logic can act on it. The editors
    // change only for a reading row from 1 to readingCount; with 5 readings, a click on row 0
    // leaves the picker and box as they were.
    logic_.SelectRow(row);
    if (row < 1 || row > logic_.rows().readingCount())
        return;
    // picked_ is set only here, so only a user's choice makes later refills draw the current row
    // as selected.
    picked_ = true;
    picker->setDate(logic_.date);
    valueBox->setText(logic_.value);
}

void SeriesPageWidget::takeEditors() {
    // The text is copied as typed, spaces included; SeriesPage decides what to accept.
    logic_.date = picker->date();
    logic_.value = valueBox->text();
}

} // namespace radirivo
