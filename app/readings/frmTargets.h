#pragma once

#include "readings/GlucoseTargets.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace radirivo {

// The targets window ("目标范围"): the upper limits of both series, the low
// limit and the patient's name for the clinic sheet, as config.ini holds them.
// What it accepts is TargetsEditor's; the window shows the boxes and, once the
// targets are stored, closes with Accepted.
class frmTargets : public QDialog {
    Q_OBJECT
public:
    explicit frmTargets(Dialogs &dialogs, QWidget *parent = nullptr);

    QLineEdit *txtFastingUpper;
    QLineEdit *txtPostMealUpper;
    QLineEdit *txtLow;
    QLineEdit *txtPatientName;
    QPushButton *cmdOK;
    QPushButton *cmdCancel;
    QPushButton *cmdDefaults;

public slots:
    void cmdOK_Click();
    // The defaults in the boxes; nothing is stored until OK. The name stays.
    void cmdDefaults_Click();

private:
    void fill(const TargetsEditor::Texts &texts);
    TargetsEditor::Texts typed() const;

    TargetsEditor editor_;
};

} // namespace radirivo
