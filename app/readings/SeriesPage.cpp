#include "readings/SeriesPage.h"

#include "platform/Text.h"
#include "readings/ReadingOrder.h"
#include "readings/ReadingValue.h"

namespace radirivo {

SeriesPage::SeriesPage(SeriesKind kind, Dialogs &dialogs, ReadingStore &store, const Clock &clock)
    : kind_(kind), dialogs_(dialogs), store_(store), clock_(clock) {}

QString SeriesPage::dateText(const QDate &d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

void SeriesPage::Load() {
    refresh(store_.loadRows(kind_, fileRows_));
}

void SeriesPage::refresh(const GridRows &fileRows, int follow) {
    fileRows_ = fileRows;
    rows_ = displayRows(fileRows_, &fileNumbers_);
    // Rows may now show other readings than the one picked.
    selected_ = {};
    // The grid keeps its current row where it can; a fresh grid starts on its
    // first reading, and a grid without readings has none.
    const int last = rows_.readingCount();
    if (follow > 0) {
        if (const int row = shownNumberOf(follow); row > 0)
            currentRow_ = row;
    }
    if (last <= 0)
        currentRow_ = 0;
    else if (currentRow_ < 1)
        currentRow_ = 1;
    else if (currentRow_ > last)
        currentRow_ = last;
    if (rowsChanged)
        rowsChanged();
}

int SeriesPage::shownNumberOf(int fileNumber) const {
    const qsizetype row = fileNumbers_.indexOf(fileNumber, 1);
    return row > 0 ? int(row) : fileNumber;
}

void SeriesPage::SelectRow(int row) {
    if (row < 1 || row > rows_.readingCount())
        return;
    currentRow_ = row;
    const auto &cells = rows_.rows[row];
    const QDate picked = QDate::fromString(cells[1], QStringLiteral("yyyy-MM-dd"));
    if (picked.isValid())
        date = picked;
    value = cells[2];
    selected_ = {row, date, value};
}

QString SeriesPage::currentNumber() const {
    return currentRow_ >= 1 && currentRow_ < rows_.rows.size() ? rows_.rows[currentRow_][0] : QString();
}

std::optional<QString> SeriesPage::acceptedValue() {
    // Stored as the chart can read it: "５.６" and "5,6" are 5.6.
    const QString v = normaliseTypedValue(TrimSpaces(value));
    std::optional<QString> why = ReadingStore::refusalForValue(v);
    // Text in place of a value would keep the chart from drawing the series.
    if (!why && !isPlainDecimal(v))
        why = QStringLiteral("检测值必须是数字，例如 5.6"); // the value must be a number, e.g. 5.6
    if (why) {
        dialogs_.error(*why);
        if (focusValueBox)
            focusValueBox();
        return std::nullopt;
    }
    if (!date.isValid()) {
        // "检测日期无效": the date of the reading is not a valid date
        dialogs_.message(QStringLiteral("检测日期无效"));
        return std::nullopt;
    }
    return v;
}

bool SeriesPage::confirmPlausible(const QString &v) {
    if (const auto number = readingNumber(v); number && outsideMeterRange(*number)) {
        // "the value is outside what a glucose meter measures; save it anyway?"
        if (!dialogs_.question(QStringLiteral("数值超出血糖仪的测量范围，确定要保存吗？"), {},
                               Dialogs::DefaultButton::Cancel)) {
            if (focusValueBox)
                focusValueBox();
            return false;
        }
    }
    const QDate today = clock_.now().date();
    if (today.isValid() && date > today) {
        // "the date of the reading is after today; save it anyway?"
        if (!dialogs_.question(QStringLiteral("检测日期在今天之后，确定要保存吗？"), {},
                               Dialogs::DefaultButton::Cancel))
            return false;
    }
    return true;
}

bool SeriesPage::AddReading() {
    if (TrimSpaces(value).isEmpty()) {
        // "enter the measured value before saving"
        dialogs_.message(QStringLiteral("输入检测数据后，才能保存"));
        if (focusValueBox)
            focusValueBox();
        return false;
    }
    const auto v = acceptedValue();
    if (!v || !confirmPlausible(*v))
        return false;
    GridRows rows = fileRows_;
    if (!store_.AppendReading(kind_, dateText(date), *v, &rows))
        return false;
    // The new reading is the file's last; the grid moves to where its date puts it.
    refresh(rows, rows.readingCount());
    return true;
}

bool SeriesPage::ModifyReading() {
    if (TrimSpaces(value).isEmpty()) {
        // "the measured value must not be empty!"
        dialogs_.message(QStringLiteral("检测值不能为空！"));
        return false;
    }
    const auto v = acceptedValue();
    if (!v)
        return false;
    if (currentRow_ < 1 || rows_.readingCount() < 1) {
        // With no reading row the only row is the header, which must stay as it is.
        dialogs_.message(QStringLiteral("没有可修改的记录")); // there is no record to modify
        return false;
    }
    if (!confirmPlausible(*v))
        return false;
    const QString n = currentNumber();
    // "confirm modifying record number n?" / "confirm modification"
    if (!dialogs_.question(QStringLiteral("确认要修改第") + n + QStringLiteral("条记录？"),
                           QStringLiteral("修改确认"))) {
        dialogs_.message(QStringLiteral("记录没有修改")); // the record was not modified
        return false;
    }
    const int fileNumber = fileNumberOf(currentRow_);
    GridRows rows = fileRows_;
    if (!store_.ReplaceReadingAt(kind_, fileNumber, dateText(date), *v, &rows,
                                 [this](int number) { return shownNumberOf(number); }))
        return false;
    // A new date may move the reading; the current row goes with it.
    refresh(rows, fileNumber);
    dialogs_.message(QStringLiteral("记录修改成功")); // record modified successfully
    return true;
}

int SeriesPage::rowToDelete(const QString &typed) const {
    const int n = rows_.readingCount();
    auto filled = [&](int row) { return row >= 1 && row <= n && !rows_.rows[row][0].isEmpty(); };
    // The row the user picked, while the editors still hold what picking it put
    // there: this names even a reading whose date the picker cannot show.
    if (filled(currentRow_) && selected_.row == currentRow_ && selected_.date == date &&
        TrimSpaces(selected_.value) == typed)
        return currentRow_;
    // Else the reading the editors name: the current row when it holds it,
    // else the first row shown that does. Only that one record goes, never its twins.
    const QString d = dateText(date);
    const QString normal = normaliseTypedValue(typed); // "５.６" names the reading stored as 5.6
    auto holds = [&](int row) {
        const auto &cells = rows_.rows[row];
        return filled(row) && cells[1] == d && (cells[2] == typed || cells[2] == normal);
    };
    if (filled(currentRow_) && holds(currentRow_))
        return currentRow_;
    for (int row = 1; row <= n; ++row)
        if (holds(row))
            return row;
    return 0;
}

bool SeriesPage::DeleteReading() {
    const QString typed = TrimSpaces(value);
    const auto why = typed.isEmpty() ? std::nullopt : ReadingStore::refusalForValue(typed);
    if (why) {
        // A value holding the separators names no single reading.
        dialogs_.error(*why);
        if (focusValueBox)
            focusValueBox();
        return false;
    }
    // The question must name what the file holds now, so the grid is brought up to date first.
    const auto text = store_.LoadSeriesText(kind_);
    if (!text)
        return false;
    GridRows now;
    parseToRowsAt(*text, now);
    if (now != fileRows_)
        refresh(now);
    if (rows_.readingCount() < 1) {
        dialogs_.message(QStringLiteral("没有可删除的记录")); // there is no record to delete
        return false;
    }
    const int row = rowToDelete(typed);
    if (row == 0) {
        dialogs_.message(QStringLiteral("删除失败")); // delete failed
        return false;
    }
    const auto cells = rows_.rows[row];
    // "confirm deleting record number n (date, value)?" / "confirm deletion"
    if (!dialogs_.question(
            QStringLiteral("确认要删除第%1条记录（%2，%3）吗？").arg(cells[0], cells[1], cells[2]),
            QStringLiteral("删除确认"))) {
        dialogs_.message(QStringLiteral("记录没有删除")); // the record was not deleted
        return false;
    }
    GridRows rows = fileRows_;
    switch (store_.RemoveReadingAt(kind_, fileNumberOf(row), cells[1], cells[2], &rows)) {
    case ReadingStore::RemoveResult::Removed:
        currentRow_ = row;
        refresh(rows);
        dialogs_.message(QStringLiteral("删除成功")); // deleted successfully
        return true;
    case ReadingStore::RemoveResult::NotFound:
        // The file changed since the question was asked.
        Load();
        dialogs_.message(QStringLiteral("删除失败"));
        return false;
    case ReadingStore::RemoveResult::Failed:
        break;
    }
    return false;
}

} // namespace radirivo
