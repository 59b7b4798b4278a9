/*
 * Tests Form3, a frameless 240 x 124 notice window. It slides up from below the bottom-right
 * corner on Timer1 and slides back down on Timer2 once its close mark is clicked or it loses
 * focus. Each Form3 is given a fixed screen and work area, so its resting place is known without
 * depending on the real display. runUntil pumps events until a condition holds or five seconds
 * pass.
 */
#include "startup/Form3.h"
#include "platform/ClickableLabel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace radirivo;

namespace {

const QRect screen(0, 0, 1280, 1024);
const QRect bottomTaskbar(0, 0, 1280, 984); // a taskbar of 40 pixels

bool runUntil(const std::function<bool()> &cond, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!cond() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // The condition is checked once more after the loop, so it also counts if it became true on
    // the last pass.
    return cond();
}

void click(QWidget *w) {
    // Press and release at the widget's centre are delivered synchronously with sendEvent, so the
    // click is handled before click returns.
    const QPointF at = QRectF(w->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

TEST(Form3, WindowAndItsParts) {
    Form3 form(screen, bottomTaskbar);
    EXPECT_EQ(form.objectName(), "Form3");
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.size(), QSize(240, 124)); // 3600 x 1860 twips
    EXPECT_EQ(form.Label1->text(), "×");
    EXPECT_EQ(form.Label1->accessibleName(), "关闭");
    EXPECT_EQ(form.Label1->geometry().right(), form.width() - 4);
    EXPECT_LE(form.Label1->geometry().bottom(), 25); // within the strip
    EXPECT_EQ(form.Picture1->objectName(), "Picture1");
    // The picture starts at y 24, below the strip holding the close mark.
    EXPECT_EQ(form.Picture1->geometry().top(), 24);
    EXPECT_EQ(form.Picture1->pixmap().deviceIndependentSize(), QSizeF(237, 96));
    EXPECT_EQ(form.Timer1->interval(), 10);
    EXPECT_EQ(form.Timer2->interval(), 10);
    EXPECT_FALSE(form.Timer2->isActive());
}

TEST(Form3, SlidesUpOntoTheTaskbarAndAwayWhenTheCloseMarkIsClicked) {
    const struct {
        QRect work;
        int restingBottom;
    } cases[] = {{bottomTaskbar, 984}, {screen, 1024}};
    for (const auto &c : cases) {
        Form3 form(screen, c.work);
        // Entirely below the screen, flush with its right edge.
        EXPECT_EQ(form.geometry().right(), 1279);
        EXPECT_GE(form.geometry().top(), 1024);

        form.show();
        EXPECT_TRUE(form.Timer1->isActive());
        ASSERT_TRUE(runUntil([&] { return !form.Timer1->isActive(); }));
        // geometry().bottom() is inclusive, so one is added to get the edge the window rests on:
        // 983 + 1 = 984.
        EXPECT_EQ(form.geometry().bottom() + 1, c.restingBottom);
        EXPECT_EQ(form.geometry().right(), 1279);
        EXPECT_TRUE(form.isVisible());

        click(form.Label1);
        // Clicking the close mark starts Timer2. The slide-out ends with the window hidden below
        // the screen again and Timer2 stopped.
        EXPECT_TRUE(form.Timer2->isActive());
        ASSERT_TRUE(runUntil([&] { return !form.isVisible(); }));
        EXPECT_GE(form.geometry().top(), 1024);
        EXPECT_FALSE(form.Timer2->isActive());
    }
}

TEST(Form3, GoesOnceItLosesTheFocus) {
    QWidget other;
    other.show();
    Form3 form(screen, bottomTaskbar);
    form.show();
    form.activateWindow();
    // Activation comes from the platform asynchronously, hence the wait.
    ASSERT_TRUE(runUntil([&] { return form.isActiveWindow(); }));
    EXPECT_FALSE(form.Timer2->isActive());

    // Another window taking focus is, on its own, enough to start the slide-out.
    other.activateWindow();
    ASSERT_TRUE(runUntil([&] { return !form.isActiveWindow(); }));
    EXPECT_TRUE(form.Timer2->isActive());
}

} // namespace
