/*
 * Builds the about dialog: an icon on the left, then the title, version line and a wrapped
 * description, with an OK button at the bottom right that accepts the dialog. The version line
 * comes from versionLine, which falls back to the build's version while the stored one is blank.
 */
#include "startup/frmAbout.h"

#include "accounts/ProgramState.h"
#include "platform/Text.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace radirivo {

frmAbout::frmAbout(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    // "Blood-glucose monitoring platform"
    setWindowTitle(QStringLiteral("血糖监测平台"));

    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    // Taken from the application's window icon, so it matches the program's other windows.
    picIcon->setPixmap(QApplication::windowIcon().pixmap(48, 48));
    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = lblTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblDescription = new QLabel(this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setWordWrap(true);
    // A minimum width keeps the wrapped description from squeezing into a tall narrow column.
    lblDescription->setMinimumWidth(360);
    lblDescription->setText(
        QStringLiteral("血糖检测值录入电脑集中管理，可以生成图表，血糖走势一目了然，让患者从整体上掌握病情；"
                       "可以打印出来拿给医生，让医生对患者的血糖情况有更加全面、清晰的了解，从而做出更加科学"
                       "的治疗方案。") +
        QLatin1Char('\n') + QStringLiteral("本软件使用非常简单，而且完全免费。"));
    cmdOK = new QPushButton(QStringLiteral("确定"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setAccessibleName(QStringLiteral("确定"));
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    // Enter presses the default button and Esc rejects the dialog: both close it.
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    auto *text = new QVBoxLayout;
    text->addWidget(lblTitle);
    text->addWidget(lblVersion);
    text->addWidget(lblDescription);
    auto *top = new QHBoxLayout;
    top->addWidget(picIcon, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    // Passing this installs the outer layout on the dialog, which then owns the nested layouts and
    // widgets.
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(top);
    outer->addLayout(buttons);

    lblVersion->setText(versionLine(programState().LocalVersion));
    lblTitle->setText(QStringLiteral("血糖图表打印")); // "Blood-glucose chart printing"
}

QString frmAbout::versionLine(const QString &localVersion) {
    // Only the blank test trims: "  " gives the build's RADIRIVO_VERSION, while " 2.1 " is kept
    // with its spaces, giving "版本  2.1 ".
    const QString version =
        TrimSpaces(localVersion).isEmpty() ? QStringLiteral(RADIRIVO_VERSION) : localVersion;
    return QStringLiteral("版本 ") + version;
}

} // namespace radirivo
