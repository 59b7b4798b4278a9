#pragma once

#include "download/PropertyPage.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace radirivo::download {

class DownLoadControl;

// The download control's settings dialog: address, save location, chunk size and
// the three switches of one control. OK and Apply write them back; Apply is enabled
// while something on the page was changed.
class DownLoad_Properties : public QDialog {
    Q_OBJECT
public:
    explicit DownLoad_Properties(DownLoadControl &control, QWidget *parent = nullptr);

    // Writes the page to the control; false, after saying why, when a value is refused.
    bool apply();

    void accept() override;

private:
    void markChanged();
    void chooseSaveLocation();

    DownLoadControl &control_;
    PropertyPage page_;

    QLabel *lblUrl;
    QLineEdit *txtUrl;
    QLabel *lblSaveLocation;
    QLineEdit *txtSaveLocation;
    QPushButton *CSD;
    QLabel *lblCHUNK;
    QComboBox *ChunkCombo;
    QLabel *Label1;
    QCheckBox *Chkpreserve;
    QCheckBox *ChkOC;
    QCheckBox *ChkPC;
    QDialogButtonBox *buttons_;
};

} // namespace radirivo::download
