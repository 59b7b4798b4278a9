/*
 * Checks the property dialog built over a DownLoadControl. It finds each child widget by object
 * name and compares the labels, captions and chunk-size list with fixed text. It also checks that
 * the fields start from the control's settings. Then it types into the dialog as a user would,
 * clicks Apply, and checks that the edits reach the control and that Apply turns off again.
 */
#include "download/DownLoad_Properties.h"
#include "download/DownLoadControl.h"
#include "download/PropertyPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace dl = radirivo::download;

TEST(DownLoad_Properties, ShowsTheControlsSettingsAndWritesBackTheUsersEdits) {
    dl::DownLoadControl control;
    control.setURL(QStringLiteral("http://host/Nav.htm"));
    control.setPromptOverwrite(true);
    // The dialog is built after both setters, and its fields are expected to show their values
    // with no further call.
    dl::DownLoad_Properties dialog(control);

    // A label that is not found yields a marker text, so the comparison fails instead of
    // dereferencing a null pointer.
    const auto text = [&](const char *name) {
        auto *label = dialog.findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    };
    EXPECT_EQ(text("lblUrl"), QStringLiteral("Url Of File:"));
    EXPECT_EQ(text("lblSaveLocation"), QStringLiteral("Save Location:"));
    EXPECT_EQ(text("lblCHUNK"), QStringLiteral("CHUNK SIZE:"));
    EXPECT_EQ(text("Label1"), QStringLiteral("* Note - The best chunk size to use on a 56K is 1024."));
    auto *txtUrl = dialog.findChild<QLineEdit *>(QStringLiteral("txtUrl"));
    auto *txtSaveLocation = dialog.findChild<QLineEdit *>(QStringLiteral("txtSaveLocation"));
    auto *ChunkCombo = dialog.findChild<QComboBox *>(QStringLiteral("ChunkCombo"));
    auto *Chkpreserve = dialog.findChild<QCheckBox *>(QStringLiteral("Chkpreserve"));
    auto *ChkOC = dialog.findChild<QCheckBox *>(QStringLiteral("ChkOC"));
    auto *ChkPC = dialog.findChild<QCheckBox *>(QStringLiteral("ChkPC"));
    auto *CSD = dialog.findChild<QPushButton *>(QStringLiteral("CSD"));
    ASSERT_TRUE(txtUrl && txtSaveLocation && ChunkCombo && Chkpreserve && ChkOC && ChkPC && CSD);
    EXPECT_EQ(CSD->text(), QStringLiteral("..."));
    EXPECT_EQ(Chkpreserve->text(), QStringLiteral("Check to preserve file extension."));
    EXPECT_EQ(ChkOC->text(), QStringLiteral("Check to test Internet Connection before downloading."));
    EXPECT_EQ(ChkPC->text(),
              QStringLiteral("Check to prompt user if (s)he would like to overwrite file(s)."));
    // Every input widget needs an accessible name; the object name in the failure message tells
    // which one lacks it.
    for (QWidget *w : std::initializer_list<QWidget *>{txtUrl, txtSaveLocation, ChunkCombo, Chkpreserve,
                                                       ChkOC, ChkPC, CSD})
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();

    QStringList sizes;
    for (int i = 0; i < ChunkCombo->count(); ++i)
        sizes << ChunkCombo->itemText(i);
    EXPECT_EQ(sizes, dl::PropertyPage::chunkSizes());
    EXPECT_EQ(txtUrl->text(), QStringLiteral("http://host/Nav.htm"));
    // The save location is compared with the control's own default rather than a fixed path.
    EXPECT_EQ(txtSaveLocation->text(), control.SaveLocation());
    EXPECT_EQ(ChunkCombo->currentText(), QStringLiteral("1024"));
    EXPECT_FALSE(Chkpreserve->isChecked());
    EXPECT_FALSE(ChkOC->isChecked());
    EXPECT_TRUE(ChkPC->isChecked());

    QPushButton *apply = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply);
    EXPECT_FALSE(apply->isEnabled()); // loading changed nothing

    // Shown and focused so the key events arrive as real input; the space turns the preserve box
    // from unchecked to checked.
    dialog.show();
    Chkpreserve->setFocus();
    QTest::keyClick(Chkpreserve, Qt::Key_Space);
    // Selecting all first makes the typed 512 replace 1024 instead of being appended to it.
    ChunkCombo->lineEdit()->selectAll();
    QTest::keyClicks(ChunkCombo->lineEdit(), QStringLiteral("512"));
    EXPECT_TRUE(apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);
    // The two edited values reach the control, the unedited flag and URL keep their values, and
    // Apply is off again.
    EXPECT_TRUE(control.KeepType());
    EXPECT_EQ(control.CHUNK(), 512);
    EXPECT_TRUE(control.PromptOverwrite());
    EXPECT_EQ(control.URL(), QStringLiteral("http://host/Nav.htm"));
    EXPECT_FALSE(apply->isEnabled());
}
