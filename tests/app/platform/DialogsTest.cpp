#include "platform/QtDialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace radirivo;

namespace {

// Presses Enter in the message box once it is up, so the box answers with
// its default button; gives that button's caption once the box is gone.
std::shared_ptr<QString> pressEnterInTheBox() {
    auto caption = std::make_shared<QString>();
    QTimer::singleShot(0, [caption] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible())
                continue;
            if (box->defaultButton())
                *caption = box->defaultButton()->text();
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &enter);
            return;
        }
    });
    return caption;
}

TEST(QtDialogs, EnterInAQuestionAnswersWithItsDefaultButton) {
    QtDialogs desktop;
    Dialogs &dialogs = desktop; // as logic calls it, with the defaults of the seam
    struct Case {
        Dialogs::DefaultButton defaultButton;
        bool answer;
        const char *caption;
    } cases[] = {{Dialogs::DefaultButton::Ok, true, "确定"}, {Dialogs::DefaultButton::Cancel, false, "取消"}};
    for (const Case &c : cases) {
        const auto pressed = pressEnterInTheBox();
        EXPECT_EQ(dialogs.question(QStringLiteral("确定要保存吗？"), {}, c.defaultButton), c.answer);
        EXPECT_EQ(*pressed, QString::fromUtf8(c.caption));
    }
    const auto pressed = pressEnterInTheBox();
    EXPECT_TRUE(dialogs.question(QStringLiteral("确定要保存吗？"))) << "OK unless a question says otherwise";
    EXPECT_EQ(*pressed, QStringLiteral("确定"));
}

} // namespace
