#include "readings/SeriesPage.h"

#include "platform/Text.h"
#include "readings/ReadingValue.h"

namespace radirivo {

SeriesPage::SeriesPage(SeriesKind kind, Dialogs &dialogs, ReadingStore &store)
    : kind_(kind), dialogs_(dialogs), store_(store) {}

QString SeriesPage::dateText(const QDate &d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

void SeriesPage::Load() {
    refresh(store_.loadRows(kind_));
}

void SeriesPage::refresh(const GridRows &rows) {
    rows_ = rows;
    // The grid keeps its current row where it can; a fresh grid starts on its
    // first reading, and a grid without readings has none.
    const int last = rows_.readingCount();
    if (last <= 0)
        currentRow_ = 0;
    else if (currentRow_ < 1)
        currentRow_ = 1;
    else if (currentRow_ > last)
        currentRow_ = last;
    if (rowsChanged)
        rowsChanged();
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
}

QString SeriesPage::currentNumber() const {
    return currentRow_ >= 1 && currentRow_ < rows_.rows.size() ? rows_.rows[currentRow_][0] : QString();
}

std::optional<QString> SeriesPage::acceptedValue() {
    // Stored as the chart can read it: "５.６" and "5,6" are 5.6.
    const QString v = normaliseTypedValue(TrimSpaces(value));
    if (auto why = ReadingStore::refusalForValue(v)) {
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

bool SeriesPage::confirmMeterRange(const QString &v) {
    const auto number = readingNumber(v);
    if (!number || !outsideMeterRange(*number))
        return true;
    // "the value is outside what a glucose meter measures; save it anyway?"
    if (dialogs_.question(QStringLiteral("数值超出血糖仪的测量范围，确定要保存吗？")))
        return true;
    if (focusValueBox)
        focusValueBox();
    return false;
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
    if (!v || !confirmMeterRange(*v))
        return false;
    GridRows rows = rows_;
    if (!store_.AppendReading(kind_, dateText(date), *v, &rows))
        return false;
    refresh(rows);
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
    if (!confirmMeterRange(*v))
        return false;
    const QString n = currentNumber();
    // "confirm modifying record number n?" / "confirm modification"
    if (!dialogs_.question(QStringLiteral("确认要修改第") + n + QStringLiteral("条记录？"),
                           QStringLiteral("修改确认"))) {
        dialogs_.message(QStringLiteral("记录没有修改")); // the record was not modified
        return false;
    }
    GridRows rows = rows_;
    if (!store_.ReplaceReadingAt(kind_, currentRow_, dateText(date), *v, &rows))
        return false;
    refresh(rows);
    dialogs_.message(QStringLiteral("记录修改成功")); // record modified successfully
    return true;
}

bool SeriesPage::DeleteReading() {
    // The reading to delete is the one the editors name; the current row
    // only gives the number shown in the question.
    const QString typed = TrimSpaces(value);
    const auto why = typed.isEmpty() ? std::nullopt : ReadingStore::refusalForValue(typed);
    if (why) {
        // A value holding the separators could match across several records.
        dialogs_.error(*why);
        if (focusValueBox)
            focusValueBox();
        return false;
    }
    const QString d = dateText(date);
    int readings = 0;
    QString v = typed;
    auto found = store_.findReading(kind_, d, v, &readings);
    // A value typed as "５.６" names the reading stored as 5.6.
    if (const QString normal = normaliseTypedValue(typed);
        found == ReadingStore::RemoveResult::NotFound && normal != typed) {
        v = normal;
        found = store_.findReading(kind_, d, v);
    }
    if (found == ReadingStore::RemoveResult::Failed)
        return false;
    if (readings < 1) {
        dialogs_.message(QStringLiteral("没有可删除的记录")); // there is no record to delete
        return false;
    }
    if (found == ReadingStore::RemoveResult::NotFound) {
        dialogs_.message(QStringLiteral("删除失败")); // delete failed
        return false;
    }
    // "confirm deleting record number n?" / "confirm deletion"
    if (!dialogs_.question(QStringLiteral("确认要删除第") + currentNumber() + QStringLiteral("条记录？"),
                           QStringLiteral("删除确认"))) {
        dialogs_.message(QStringLiteral("记录没有删除")); // the record was not deleted
        return false;
    }
    GridRows rows = rows_;
    switch (store_.RemoveReadings(kind_, d, v, &rows)) {
    case ReadingStore::RemoveResult::Removed:
        refresh(rows);
        dialogs_.message(QStringLiteral("删除成功")); // deleted successfully
        return true;
    case ReadingStore::RemoveResult::NotFound:
        // The file changed since the question was asked.
        dialogs_.message(QStringLiteral("删除失败"));
        return false;
    case ReadingStore::RemoveResult::Failed:
        break;
    }
    return false;
}

} // namespace radirivo
