#pragma once

#include "startup/NoticeSlide.h"

#include <QRect>
#include <QWidget>

class QLabel;
class QTimer;

namespace radirivo {

class ClickableLabel;

// The notice a second copy shows while its message is up: a small borderless
// window that slides up from the bottom right corner onto the taskbar and
// points at the running program's icon, and slides away when dismissed.
class Form3 : public QWidget {
    Q_OBJECT
public:
    // On the primary screen, resting on its taskbar.
    explicit Form3(QWidget *parent = nullptr);
    // On a screen of the given geometry and work area, in pixels.
    Form3(const QRect &screen, const QRect &workArea, QWidget *parent = nullptr);

    const NoticeSlide &slide() const { return slide_; }
    // The window's place for the slide's position, in pixels.
    QRect slideGeometry() const;

    ClickableLabel *Label1; // the close mark
    QLabel *Picture1;       // the hint picture
    QTimer *Timer1;         // slide-in, from the moment the window shows
    QTimer *Timer2;         // slide-out, once dismissed

    void Timer1_Timer();
    void Timer2_Timer();
    // The close mark or a loss of focus.
    void dismiss();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void moveToSlide();

    QRect screen_;
    NoticeSlide slide_;
    bool wasActive_ = false;
};

} // namespace radirivo
