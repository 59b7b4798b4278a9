/*
 * Makes a label that behaves like a button. It shows a pointing cursor and takes the focus. Its
 * clicked signal fires on a left-button release inside it, or on Return, Enter or Space.
 */
#include "platform/ClickableLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace radirivo {

ClickableLabel::ClickableLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // An empty caption leaves the accessible name unset.
    if (!text.isEmpty())
        setAccessibleName(text);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent *event) {
    // The release must land inside the label, so pressing and then dragging off cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void ClickableLabel::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The key stops here and QLabel never sees it.
        emit clicked();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

} // namespace radirivo
