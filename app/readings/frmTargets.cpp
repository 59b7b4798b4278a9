/*
 * Builds the targets dialog: four labelled line edits, a hint and three buttons, filled from the
 * targets as GlucoseTargets::read returns them. OK hands the typed texts to TargetsEditor::save,
 * which decides whether they are valid and stores them. On success the dialog is accepted. On
 * failure it stays open and the field that save names gets focus with its text selected. Restore
 * defaults only refills the boxes from a default GlucoseTargets and keeps the typed name; nothing
 * is stored until OK.
 */
#include "readings/frmTargets.h"

#include "platform/Skin.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace radirivo {

namespace {

QPushButton *button(const char *name, const QString &caption, QWidget *parent) {
    auto *b = new QPushButton(caption, parent);
    // The Latin-1 name becomes the object name, so each button can be found by name. The caption
    // is also its accessible name.
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(caption);
    return b;
}

} // namespace

frmTargets::frmTargets(Dialogs &dialogs, QWidget *parent) : QDialog(parent), editor_(dialogs) {
    setObjectName(QStringLiteral("frmTargets"));
    setWindowTitle(QStringLiteral("目标范围")); // target ranges

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);
    // Each call fills one grid row: the caption right-aligned in column 0 and the box in column 1.
    // The accessible name drops the caption's last character, its colon. With an empty unit the
    // box takes column 1 alone. Otherwise it is capped at 90 px, followed by the unit label and a
    // stretch, so the unit stays next to the number. The box is returned so the caller can keep
    // it.
    const auto addBox = [this, grid](int row, const char *name, const QString &caption, const QString &unit) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setAccessibleName(caption.chopped(1)); // without the colon
        auto *label = new QLabel(caption, this);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        if (unit.isEmpty()) {
            grid->addWidget(edit, row, 1);
            return edit;
        }
        // A limit's box is as wide as a limit needs, its unit right after it.
        edit->setMaximumWidth(90);
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(edit);
        line->addWidget(new QLabel(unit, this));
        line->addStretch();
        grid->addLayout(line, row, 1);
        return edit;
    };
    const QString mmol = QStringLiteral("mmol/L");
    // "fasting upper limit", "upper limit two hours after a meal", "hypoglycaemia limit", "name"
    txtFastingUpper = addBox(0, "txtFastingUpper", QStringLiteral("空腹血糖上限："), mmol);
    txtPostMealUpper = addBox(1, "txtPostMealUpper", QStringLiteral("餐后2小时血糖上限："), mmol);
    txtLow = addBox(2, "txtLow", QStringLiteral("低血糖界限："), mmol);
    txtPatientName = addBox(3, "txtPatientName", QStringLiteral("姓名："), {});
    // The name box accepts at most 20 characters.
    txtPatientName->setMaxLength(20); // as registration takes it
    grid->setColumnStretch(1, 1);

    // "readings below 3.0 are also counted as severe lows; the name is printed on the report sheet"
    auto *hint = new QLabel(QStringLiteral("低于%1的读数另计为严重低血糖；姓名印在报告单上。")
                                .arg(limitText(GlucoseTargets::severeLow)),
                            this);
    hint->setObjectName(QStringLiteral("targetsHint"));
    hint->setWordWrap(true);

    cmdOK = button("cmdOK", QStringLiteral("确定"), this);                   // OK
    cmdCancel = button("cmdCancel", QStringLiteral("取消"), this);           // cancel
    cmdDefaults = button("cmdDefaults", QStringLiteral("恢复默认值"), this); // restore the defaults
    // As the default button, OK is triggered by Enter in any of the boxes. Cancel rejects without
    // saving anything.
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &frmTargets::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdDefaults, &QPushButton::clicked, this, &frmTargets::cmdDefaults_Click);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdDefaults);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(28, 22, 28, 18);
    outer->setSpacing(16);
    outer->addLayout(grid);
    outer->addWidget(hint);
    outer->addLayout(buttons);
    setMinimumWidth(440);

    // The boxes show the stored targets when the dialog is built. applySkin runs after every
    // widget exists, so its styling reaches all of them.
    fill(TargetsEditor::textsOf(GlucoseTargets::read()));
    applySkin(this, skinFilePath());
    txtFastingUpper->setFocus();
}

void frmTargets::fill(const TargetsEditor::Texts &texts) {
    txtFastingUpper->setText(texts.fastingUpper);
    txtPostMealUpper->setText(texts.postMealUpper);
    txtLow->setText(texts.low);
    txtPatientName->setText(texts.patientName);
}

TargetsEditor::Texts frmTargets::typed() const {
    return {txtFastingUpper->text(), txtPostMealUpper->text(), txtLow->text(), txtPatientName->text()};
}

void frmTargets::cmdOK_Click() {
    // focus stays None unless save names a field. If save fails without naming one, no box gets
    // focus, though the dialog still stays open.
    auto focus = TargetsEditor::Field::None;
    if (editor_.save(typed(), &focus)) {
        accept();
        return;
    }
    QLineEdit *box = nullptr;
    switch (focus) {
    case TargetsEditor::Field::FastingUpper:
        box = txtFastingUpper;
        break;
    case TargetsEditor::Field::PostMealUpper:
        box = txtPostMealUpper;
        break;
    case TargetsEditor::Field::Low:
        box = txtLow;
        break;
    case TargetsEditor::Field::PatientName:
        box = txtPatientName;
        break;
    case TargetsEditor::Field::None:
        break;
    }
    if (box) {
        box->setFocus();
        // Selecting the whole text lets the user type over the rejected entry at once.
        box->selectAll();
    }
}

void frmTargets::cmdDefaults_Click() {
    // A default-constructed GlucoseTargets supplies the defaults. The name is taken from the box
    // as typed, even if it has not been saved.
    GlucoseTargets defaults;
    defaults.patientName = txtPatientName->text();
    fill(TargetsEditor::textsOf(defaults));
}

} // namespace radirivo
