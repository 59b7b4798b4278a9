/*
 * Shows a borderless, always-on-top tool window sized from NoticeSlide's twip dimensions, holding
 * a close mark, a hint picture and two 10 ms timers. slide_ owns the position: moveToSlide turns
 * its twips into pixels and offsets them by the screen's origin. Showing the window starts the
 * slide-in timer, which stops once slide_ is no longer sliding in. dismiss, from the close mark or
 * from focus lost after the window was active, starts the slide-out timer, which closes the window
 * when slide_ reports it finished.
 */
#include "startup/Form3.h"

#include "accounts/TaskbarHeight.h"
#include "platform/ClickableLabel.h"
#include "platform/Dialogs.h"
#include "startup/NoticeHint.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <cmath>

namespace radirivo {

namespace {

// The window's parts, in twips as designed.
constexpr int stripHeight = 375;
constexpr int closeMarkSize = 255;
constexpr int pictureTop = 360;
const QColor stripColour(107, 10, 254);

// Rounds to the nearest pixel; were twipsPerPixel 15, the 375-twip strip would be 25 pixels high.
int px(int twips) {
    return int(std::lround(double(twips) / twipsPerPixel));
}

QRect primaryScreen() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen a 1024×768 screen at the origin is assumed.
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

QRect primaryWorkArea() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen the work area is the whole fallback screen, so the taskbar height works out
    // to nothing.
    return screen ? screen->availableGeometry() : primaryScreen();
}

} // namespace

Form3::Form3(QWidget *parent) : Form3(primaryScreen(), primaryWorkArea(), parent) {}

// The slide works in twips, so the screen's pixel size is scaled up; the taskbar height comes from
// the gap between the screen and its work area.
Form3::Form3(const QRect &screen, const QRect &workArea, QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint), screen_(screen),
      slide_(screen.width() * twipsPerPixel, screen.height() * twipsPerPixel,
             TaskbarHeight(screen, workArea)) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("提示")); // notice
    // It appears beside the second copy's message: taking the focus from it
    // would count as a loss of focus and send the notice away at once.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(px(NoticeSlide::windowWidth), px(NoticeSlide::windowHeight));

    Label1 = new ClickableLabel(QStringLiteral("×"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAccessibleName(QStringLiteral("关闭")); // close
    Label1->setToolTip(QStringLiteral("关闭"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFocusPolicy(Qt::NoFocus);
    Label1->setStyleSheet(
        QStringLiteral("QLabel { color: rgb(255,255,0); font-weight: bold; font-size: 17px; }"
                       "QLabel:hover { color: rgb(255,255,170); }"));
    const int mark = px(closeMarkSize);
    // Three pixels in from the right edge and centred vertically in the coloured strip.
    Label1->setGeometry(width() - mark - 3, (px(stripHeight) - mark) / 2, mark, mark);
    connect(Label1, &ClickableLabel::clicked, this, &Form3::dismiss);

    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setPixmap(NoticeHint::draw(devicePixelRatioF()));
    // NoticeHint's size is already in pixels, so it is used without px; the picture is centred
    // across the window.
    Picture1->setGeometry((width() - NoticeHint::width) / 2, px(pictureTop), NoticeHint::width,
                          NoticeHint::height);
    Picture1->setAccessibleName(NoticeHint::caption().join(QString()));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Each tick moves the window one slide step.
    Timer1->setInterval(10);
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &Form3::Timer1_Timer);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(10);
    Timer2->setTimerType(Qt::PreciseTimer);
    connect(Timer2, &QTimer::timeout, this, &Form3::Timer2_Timer);

    // Placed at the slide's start before it is ever shown, so the first frame is not drawn
    // elsewhere.
    moveToSlide();
}

QRect Form3::slideGeometry() const {
    // Adding the screen's origin keeps the window on the given screen when that screen does not
    // start at 0,0.
    return QRect(screen_.x() + px(slide_.left()), screen_.y() + px(slide_.top()), width(), height());
}

void Form3::moveToSlide() {
    move(slideGeometry().topLeft());
}

void Form3::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A repeated show does not restart a running timer, and a slide already over does not start
    // one.
    if (slide_.slidingIn() && !Timer1->isActive())
        Timer1->start();
}

void Form3::Timer1_Timer() {
    slide_.slideInTick();
    // The timer stops before the last move so that final position is still applied.
    if (!slide_.slidingIn())
        Timer1->stop();
    moveToSlide();
}

void Form3::Timer2_Timer() {
    slide_.slideOutTick();
    moveToSlide();
    if (slide_.finished()) {
        Timer2->stop();
        // Timer1 is stopped too, because a dismiss can come while the slide-in is still running.
        Timer1->stop();
        close();
    }
}

void Form3::dismiss() {
    slide_.dismiss();
    // A second dismiss while sliding out leaves the running timer alone.
    if (slide_.slidingOut() && !Timer2->isActive())
        Timer2->start();
}

void Form3::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    // The window shows without taking focus, so only losing focus after the user has activated it
    // counts as a dismissal.
    if (isActiveWindow())
        wasActive_ = true;
    else if (wasActive_)
        dismiss();
}

void Form3::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The picture's taskbar runs on to the window's edges.
    const QRect picture = Picture1->geometry();
    // The band starts taskbarHeight pixels above the picture's bottom edge and is filled to the
    // window's bottom across its full width, so the picture's taskbar meets the edges.
    const int barTop = picture.bottom() + 1 - NoticeHint::taskbarHeight;
    p.fillRect(QRect(0, barTop, width(), height() - barTop), NoticeHint::taskbarFill(barTop));
    const QRect strip(0, 0, width(), px(stripHeight));
    p.fillRect(strip, stripColour);
    // The program's name in the strip, and a hairline frame in its colour
    // so the white part does not melt into a white desktop.
    p.setPen(Qt::white);
    QFont title = font();
    title.setPixelSize(13);
    title.setBold(true);
    p.setFont(title);
    // The text stops short of the close mark, with 8 pixels of margin on each side.
    p.drawText(strip.adjusted(8, 0, -px(closeMarkSize) - 8, 0), Qt::AlignVCenter | Qt::AlignLeft,
               applicationTitle());
    p.setPen(stripColour);
    // Shrinking the rectangle by one pixel keeps the right and bottom lines of the frame inside
    // the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace radirivo
