/*
 * A preview dialog for a CSV import, plus the two entry points that tie Qt file dialogs to
 * ReadingExport and ReadingImport. importReadingsCsv gives the importer a path picker and a
 * confirm step. The confirm step runs CsvImportPreview modally on the same ReadingImport. The
 * dialog reads the parsed file and the per-series plans from it and writes the user's choices back
 * into it: the unlabelled-row target and each row's inclusion. showPlan rebuilds the offered-rows
 * table, and every change of target or tick ends in showSummary, which refreshes the text and the
 * import button.
 */
#include "readings/CsvImportPreview.h"

#include "readings/ReadingValue.h"

#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

namespace radirivo {

namespace {

// Builds a read-only table that selects whole rows and shows no row numbers, with one column per
// header label.
QTableWidget *table(const QString &name, const QString &accessibleName, const QStringList &header,
                    QWidget *parent) {
    auto *t = new QTableWidget(0, int(header.size()), parent);
    t->setObjectName(name);
    t->setAccessibleName(accessibleName);
    t->setHorizontalHeaderLabels(header);
    t->verticalHeader()->hide();
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// Appends one row, putting cells into columns in order.
void addRow(QTableWidget *t, const QStringList &cells) {
    const int row = t->rowCount();
    t->insertRow(row);
    for (int c = 0; c < cells.size(); ++c)
        t->setItem(row, c, new QTableWidgetItem(cells[c]));
}

// Starting folder for both the export and the import file dialogs.
QString documentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

CsvImportPreview::CsvImportPreview(ReadingImport &import, QWidget *parent)
    : QDialog(parent), import_(import) {
    setObjectName(QStringLiteral("CsvImportPreview"));
    setWindowTitle(QStringLiteral("导入CSV")); // import CSV
    resize(640, 560);

    auto *layout = new QVBoxLayout(this);
    // "file: <name>"
    layout->addWidget(new QLabel(QStringLiteral("文件：") + QFileInfo(import.path()).fileName(), this));

    auto *targetRow = new QHBoxLayout;
    // "the file has no kind column; import into:"
    auto *targetLabel = new QLabel(QStringLiteral("文件中没有类别一列，导入到："), this);
    target = new QComboBox(this);
    target->setObjectName(QStringLiteral("target"));
    target->setAccessibleName(QStringLiteral("导入到"));
    target->addItem(QStringLiteral("空腹血糖"), int(SeriesKind::Fasting));
    target->addItem(QStringLiteral("餐后2小时血糖"), int(SeriesKind::PostMeal));
    // Items were added Fasting first, so index 0 is Fasting and any other kind selects the
    // post-meal item.
    target->setCurrentIndex(import.unlabelledTarget == SeriesKind::Fasting ? 0 : 1);
    targetLabel->setBuddy(target);
    targetRow->addWidget(targetLabel);
    targetRow->addWidget(target);
    targetRow->addStretch(1);
    layout->addLayout(targetRow);
    // The target choice appears only when the file has no kind column, the case its label
    // describes.
    targetLabel->setVisible(!import.parsed().hasKindColumn);
    target->setVisible(!import.parsed().hasKindColumn);

    summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setWordWrap(true);
    layout->addWidget(summary);

    // date, kind, value
    accepted = table(QStringLiteral("accepted"), QStringLiteral("将导入的记录"),
                     {QStringLiteral("日期"), QStringLiteral("类别"), QStringLiteral("检测值")}, this);
    layout->addWidget(accepted, 2);

    // "rows that cannot be imported": line, content, reason
    auto *refusedLabel = new QLabel(QStringLiteral("不能导入的行："), this);
    layout->addWidget(refusedLabel);
    refused = table(QStringLiteral("refused"), QStringLiteral("不能导入的行"),
                    {QStringLiteral("行号"), QStringLiteral("内容"), QStringLiteral("原因")}, this);
    refusedLabel->setBuddy(refused);
    // Refused rows are filled once here, because they depend neither on the target nor on the
    // ticks.
    for (const CsvRefusal &r : import.parsed().refused)
        addRow(refused, {QString::number(r.line), r.text, r.reason});
    refused->resizeColumnsToContents();
    // With no refusals, the table and its label are hidden entirely.
    refusedLabel->setVisible(refused->rowCount() > 0);
    refused->setVisible(refused->rowCount() > 0);
    layout->addWidget(refused, 1);

    buttons = new QDialogButtonBox(this);
    importButton = buttons->addButton(QStringLiteral("导入"), QDialogButtonBox::AcceptRole); // import
    importButton->setObjectName(QStringLiteral("importButton"));
    importButton->setAccessibleName(importButton->text());
    QPushButton *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole); // cancel
    cancel->setAccessibleName(cancel->text());
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Only column 0 carries a tick and the CSV line number in UserRole, so changes in other
    // columns are ignored. A tick updates the import's inclusion and the summary without
    // rebuilding the table.
    connect(accepted, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() != 0)
            return;
        import_.setIncluded(item->data(Qt::UserRole).toInt(), item->checkState() == Qt::Checked);
        showSummary();
    });
    // A new target can move unlabelled rows to the other series, so the whole plan is shown again.
    connect(target, &QComboBox::currentIndexChanged, this, [this] {
        import_.unlabelledTarget = SeriesKind(target->currentData().toInt());
        showPlan();
    });
    showPlan();
}

void CsvImportPreview::showPlan() {
    // Without the blocker, every setItem and setCheckState below would fire itemChanged and call
    // setIncluded, as though the user had ticked each row.
    const QSignalBlocker quiet(accepted); // filling the table is no tick by the user
    accepted->setRowCount(0);
    for (const SeriesKind kind : {SeriesKind::Fasting, SeriesKind::PostMeal}) {
        // Rows are listed fasting first, then post-meal, each in the order the plan offers them.
        for (const CsvReading &row : import_.plan(kind).offered) {
            const GlucoseReading &r = row.reading;
            const auto number = readingNumber(r.value);
            // A value that readingNumber cannot turn into a number is never flagged as outside the
            // range.
            const bool outside = number && outsideMeterRange(*number);
            // "outside the meter's range", beside the value to check
            addRow(accepted, {r.date, csvKindName(kind),
                              outside ? r.value + QStringLiteral("（超出测量范围）") : r.value});
            const int shown = accepted->rowCount() - 1;
            QTableWidgetItem *tick = accepted->item(shown, 0);
            tick->setFlags(tick->flags() | Qt::ItemIsUserCheckable);
            // The tick mirrors the import's current inclusion for that CSV line, so choices
            // survive a rebuild after the target changes.
            tick->setCheckState(import_.included(row.line) ? Qt::Checked : Qt::Unchecked);
            tick->setData(Qt::UserRole, row.line);
            // An out-of-range value is also shown in bold, so it stands out beside its note.
            if (outside) {
                QTableWidgetItem *cell = accepted->item(shown, 2);
                QFont bold = cell->font();
                bold.setBold(true);
                cell->setFont(bold);
            }
        }
    }
    accepted->resizeColumnsToContents();
    showSummary();
}

void CsvImportPreview::showSummary() {
    QStringList parts;
    int outsideCount = 0;
    for (const SeriesKind kind : {SeriesKind::Fasting, SeriesKind::PostMeal}) {
        // The out-of-range counts of both plans are summed into one warning. For example, 2
        // fasting and 1 post-meal give 3.
        const ReadingImport::SeriesPlan plan = import_.plan(kind);
        outsideCount += plan.outsideMeterRange;
        // "<series>: n new, m already there"
        QString part = QStringLiteral("%1血糖新增%2条，已有%3条")
                           .arg(csvKindName(kind))
                           .arg(plan.added.size())
                           .arg(plan.duplicates);
        // The left-out clause appears only when that series leaves some rows out.
        if (plan.leftOut)
            part += QStringLiteral("，不导入%1条").arg(plan.leftOut); // ", n left out"
        parts << part;
    }
    QString text = parts.join(QStringLiteral("；")) + QStringLiteral("。");
    if (const auto n = import_.parsed().refused.size())
        text += QStringLiteral("另有%1行不能导入，见下表。").arg(n); // n rows cannot be imported
    if (outsideCount)
        // "n values lie outside what a meter measures and are left out unless ticked; check them"
        text += QStringLiteral("其中%1个数值超出血糖仪的测量范围，勾选后才导入，请核对。").arg(outsideCount);
    if (!import_.hasAnythingToAdd())
        text += QStringLiteral("没有需要导入的新记录。"); // nothing new to import
    summary->setText(text);
    // The button follows the same test as the "nothing new" sentence, so an import that would add
    // nothing cannot be started.
    importButton->setEnabled(import_.hasAnythingToAdd());
}

bool exportReadingsCsv(Dialogs &dialogs, ReadingStore &store, QWidget *parent) {
    ReadingExport exporter(dialogs, store);
    // The suggested name carries today's date as eight digits, yyyyMMdd, and sits in the Documents
    // folder.
    exporter.askPath = [parent] {
        // "blood-glucose readings_<date>.csv"
        const QString name =
            QStringLiteral("血糖记录_%1.csv").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        return QFileDialog::getSaveFileName(parent, QStringLiteral("导出CSV"),
                                            documentsFolder() + u'/' + name, QStringLiteral("CSV (*.csv)"));
    };
    return exporter.run();
}

bool importReadingsCsv(Dialogs &dialogs, ReadingStore &store, QWidget *parent) {
    ReadingImport importer(dialogs, store);
    importer.askPath = [parent] {
        // The filter offers .csv and .txt files, with an all-files fallback.
        return QFileDialog::getOpenFileName(parent, QStringLiteral("导入CSV"), documentsFolder(),
                                            QStringLiteral("CSV (*.csv *.txt);;所有文件 (*)"));
    };
    // The preview edits the import in place, so target and tick choices reach the importer.
    // Confirmation is true only when the dialog is accepted.
    importer.confirm = [parent](ReadingImport &import) {
        CsvImportPreview preview(import, parent);
        return preview.exec() == QDialog::Accepted;
    };
    return importer.run();
}

} // namespace radirivo
