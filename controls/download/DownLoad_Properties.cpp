/*
 * Shows the control's properties in a dialog and writes them back through a PropertyPage. The page
 * is loaded from the control and its fields fill the widgets. Each user edit updates the matching
 * page field and enables Apply, and Apply or OK hand the page to the control. OK closes the dialog
 * only when that apply succeeds, and Cancel closes it without writing anything.
 */
#include "download/DownLoad_Properties.h"

#include "download/DownLoadControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace radirivo::download {

namespace {

// The object name lets tests and style sheets find each widget by the name given here.
template <typename W> W *named(W *widget, const QString &name) {
    widget->setObjectName(name);
    return widget;
}

} // namespace

DownLoad_Properties::DownLoad_Properties(DownLoadControl &control, QWidget *parent)
    : QDialog(parent), control_(control) {
    setObjectName(QStringLiteral("DownLoad_Properties"));
    setWindowTitle(QStringLiteral("DownLoad Properties"));

    lblUrl = named(new QLabel(QStringLiteral("Url Of File:")), QStringLiteral("lblUrl"));
    txtUrl = named(new QLineEdit, QStringLiteral("txtUrl"));
    txtUrl->setAccessibleName(QStringLiteral("Url Of File"));
    lblUrl->setBuddy(txtUrl);

    lblSaveLocation = named(new QLabel(QStringLiteral("Save Location:")), QStringLiteral("lblSaveLocation"));
    txtSaveLocation = named(new QLineEdit, QStringLiteral("txtSaveLocation"));
    txtSaveLocation->setAccessibleName(QStringLiteral("Save Location"));
    lblSaveLocation->setBuddy(txtSaveLocation);
    CSD = named(new QPushButton(QStringLiteral("...")), QStringLiteral("CSD"));
    CSD->setAccessibleName(QStringLiteral("Choose Save Location"));
    CSD->setToolTip(QStringLiteral("Choose Save Location"));
    // The button is made just wide enough for its "..." text plus 24 pixels of padding.
    CSD->setFixedWidth(CSD->fontMetrics().horizontalAdvance(CSD->text()) + 24);

    lblCHUNK = named(new QLabel(QStringLiteral("CHUNK SIZE:")), QStringLiteral("lblCHUNK"));
    ChunkCombo = named(new QComboBox, QStringLiteral("ChunkCombo"));
    ChunkCombo->setEditable(true);
    // A typed size is used as text only and is never added to the list of sizes.
    ChunkCombo->setInsertPolicy(QComboBox::NoInsert);
    ChunkCombo->addItems(PropertyPage::chunkSizes());
    // This prompt text is shown until the loaded chunk value replaces it below.
    ChunkCombo->setEditText(QStringLiteral("Select Chunk Size*"));
    ChunkCombo->setAccessibleName(QStringLiteral("CHUNK SIZE"));
    lblCHUNK->setBuddy(ChunkCombo);
    Label1 = named(new QLabel(QStringLiteral("* Note - The best chunk size to use on a 56K is 1024.")),
                   QStringLiteral("Label1"));

    Chkpreserve = named(new QCheckBox(QStringLiteral("Check to preserve file extension.")),
                        QStringLiteral("Chkpreserve"));
    ChkOC = named(new QCheckBox(QStringLiteral("Check to test Internet Connection before downloading.")),
                  QStringLiteral("ChkOC"));
    ChkPC =
        named(new QCheckBox(QStringLiteral("Check to prompt user if (s)he would like to overwrite file(s).")),
              QStringLiteral("ChkPC"));
    // Each check box's accessible name is copied from its own visible text.
    for (QCheckBox *box : {Chkpreserve, ChkOC, ChkPC})
        box->setAccessibleName(box->text());

    buttons_ =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply);

    auto *grid = new QGridLayout;
    grid->addWidget(lblUrl, 0, 0);
    grid->addWidget(txtUrl, 0, 1, 1, 2);
    grid->addWidget(lblSaveLocation, 1, 0);
    grid->addWidget(txtSaveLocation, 1, 1);
    grid->addWidget(CSD, 1, 2);
    grid->addWidget(lblCHUNK, 2, 0);
    grid->addWidget(ChunkCombo, 2, 1, 1, 2);
    grid->addWidget(Label1, 3, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addWidget(Chkpreserve);
    layout->addWidget(ChkOC);
    layout->addWidget(ChkPC);
    layout->addStretch();
    layout->addWidget(buttons_);
    setMinimumWidth(520);

    // The page is loaded and the widgets are filled before any signal is connected. Apply starts
    // disabled because nothing has been edited yet.
    page_.load(control_);
    txtSaveLocation->setText(page_.saveLocation);
    ChunkCombo->setEditText(page_.chunk);
    txtUrl->setText(page_.url);
    Chkpreserve->setChecked(page_.preserve);
    ChkOC->setChecked(page_.onlineCheck);
    ChkPC->setChecked(page_.prompt);
    buttons_->button(QDialogButtonBox::Apply)->setEnabled(false);

    // Only the user's edits mark the page changed, not the loading above.
    connect(txtUrl, &QLineEdit::textEdited, this, [this](const QString &text) {
        page_.url = text;
        markChanged();
    });
    connect(txtSaveLocation, &QLineEdit::textEdited, this, [this](const QString &text) {
        page_.saveLocation = text;
        markChanged();
    });
    // A typed size and a size chosen from the list both reach page_.chunk, so either one marks the
    // page as changed.
    connect(ChunkCombo->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        page_.chunk = text;
        markChanged();
    });
    connect(ChunkCombo, &QComboBox::textActivated, this, [this](const QString &text) {
        page_.chunk = text;
        markChanged();
    });
    connect(Chkpreserve, &QCheckBox::clicked, this, [this](bool on) {
        page_.preserve = on;
        markChanged();
    });
    connect(ChkOC, &QCheckBox::clicked, this, [this](bool on) {
        page_.onlineCheck = on;
        markChanged();
    });
    connect(ChkPC, &QCheckBox::clicked, this, [this](bool on) {
        page_.prompt = on;
        markChanged();
    });
    connect(CSD, &QPushButton::clicked, this, &DownLoad_Properties::chooseSaveLocation);
    // The dialog's own accept() is connected here, so OK applies the page before the dialog
    // closes.
    connect(buttons_, &QDialogButtonBox::accepted, this, &DownLoad_Properties::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &DownLoad_Properties::reject);
    connect(buttons_->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            &DownLoad_Properties::apply);
}

void DownLoad_Properties::markChanged() {
    page_.changed = true;
    buttons_->button(QDialogButtonBox::Apply)->setEnabled(true);
}

void DownLoad_Properties::chooseSaveLocation() {
    // The control asks about overwriting itself when PromptOverwrite is on.
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save Location"), txtSaveLocation->text(),
                                     QString(), nullptr, QFileDialog::DontConfirmOverwrite);
    // An empty path means the file dialog was cancelled; the field and the page stay as they were.
    if (path.isEmpty())
        return;
    txtSaveLocation->setText(path);
    page_.saveLocation = path;
    markChanged();
}

bool DownLoad_Properties::apply() {
    // An unedited page returns success without touching the control.
    if (!page_.changed)
        return true;
    // page_.apply returns a message when it refuses the values. The message is shown, focus moves
    // to the chunk box, and Apply stays enabled so the user can correct the values and try again.
    if (const auto refused = page_.apply(control_)) {
        QMessageBox::warning(this, QStringLiteral("Error!"), *refused);
        ChunkCombo->setFocus();
        return false;
    }
    buttons_->button(QDialogButtonBox::Apply)->setEnabled(false);
    return true;
}

void DownLoad_Properties::accept() {
    // If the apply fails, the dialog stays open with the user's edits still in place.
    if (apply())
        QDialog::accept();
}

} // namespace radirivo::download
