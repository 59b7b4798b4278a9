#pragma once

#include "readings/ReadingTransfer.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace radirivo {

// The import's preview: what will be added to each series, what is skipped as
// already there, and every refused row with its reason. Each new row carries a
// tick box; an unticked row is left out, and a value beyond what a meter
// measures starts unticked. Nothing is written until the user presses "导入".
class CsvImportPreview : public QDialog {
    Q_OBJECT
public:
    explicit CsvImportPreview(ReadingImport &import, QWidget *parent = nullptr);

    QLabel *summary;
    QComboBox *target;      // the series of a file without a kind column
    QTableWidget *accepted; // the new readings, ticked when they are to be added
    QTableWidget *refused;  // the refused rows and why
    QDialogButtonBox *buttons;
    QPushButton *importButton; // "导入": on only when something would be added

private:
    void showPlan();
    void showSummary();

    ReadingImport &import_;
};

// "导出CSV" and "导入CSV" with the desktop's file dialogs and the preview.
// True when a file was written or readings were imported.
bool exportReadingsCsv(Dialogs &dialogs, ReadingStore &store, QWidget *parent);
bool importReadingsCsv(Dialogs &dialogs, ReadingStore &store, QWidget *parent);

} // namespace radirivo
