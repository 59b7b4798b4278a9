#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace radirivo {

// The about box: program name, version and what the program is for.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);

    // "版本 " and LocalVersion, or the program's own version while that is blank.
    static QString versionLine(const QString &localVersion);

    QLabel *picIcon;
    QLabel *lblTitle;
    QLabel *lblVersion;
    QLabel *lblDescription;
    QPushButton *cmdOK;
};

} // namespace radirivo
