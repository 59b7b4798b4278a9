#pragma once

#include <QLabel>

namespace radirivo {

// A caption that acts like a link: a click, or Enter or Space while it has the
// focus, triggers it, so keyboard users reach what mouse users do.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(const QString &text = {}, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace radirivo
