/*
 * Shows a scrolling LED sign. The MarqueeScroller decides which dots are lit; the tAni timer
 * advances it, and paintDots stamps one sprite per lit dot into the off-screen band image, which
 * paintEvent copies to the widget. Each property setter emits propertyChanged and then either
 * restarts a running sign on a cleared band or leaves a stopped one as it is. The band is rebuilt
 * on every resize, with the width cut to whole dots.
 */
#include "marquee/LEDMarquee.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <array>

namespace radirivo::marquee {

namespace {

constexpr int Dot = MarqueeScroller::DotPixels;
constexpr int BandHeight = MarqueeScroller::BandDots * Dot;

// One dot: a round lamp with a glint in its upper left, on black.
QImage dotSprite(QRgb body, QRgb highlight) {
    // The pattern has six rows of six characters, so it fills the sprite exactly only when Dot is
    // 6.
    static constexpr std::array<const char *, Dot> shape = {
        "......", //
        "..bb..", //
        ".bhbb.", //
        ".bbbb.", //
        "..bb..", //
        "......", //
    };
    QImage sprite(Dot, Dot, QImage::Format_RGB32);
    // 'b' takes the body colour, 'h' the glint and every other character black.
    for (int y = 0; y < Dot; ++y)
        for (int x = 0; x < Dot; ++x)
            sprite.setPixel(x, y, shape[y][x] == 'b' ? body : shape[y][x] == 'h' ? highlight : qRgb(0, 0, 0));
    return sprite;
}

// The lit dot of each Color, in order.
const std::array<QImage, LEDMarquee::ColorCount> &picCaps() {
    // Indexed by color_ in paintDots, so this order defines which number selects which colour, and
    // ColorCount must equal the number of entries.
    static const std::array<QImage, LEDMarquee::ColorCount> sprites = {
        dotSprite(0xFF0000, 0xFFFF80), // red
        dotSprite(0x00FF00, 0xFFFFFF), // green
        dotSprite(0x0000FF, 0x0080FF), // blue
        dotSprite(0xFFFFFF, 0x8080FF), // white
        dotSprite(0xFFFF00, 0xFF8040), // yellow
        dotSprite(0xFFC0CB, 0xFF00FF), // pink
        dotSprite(0x00FFFF, 0x0080FF), // cyan
        dotSprite(0xFFD700, 0xFF8040), // gold
    };
    return sprites;
}

const QImage &picBlankCol() {
    // The unlit lamp, tiled across the whole band by clearBand.
    static const QImage sprite = dotSprite(0x004040, 0xC0C0C0);
    return sprite;
}

} // namespace

const QString LEDMarquee::DefaultText = QStringLiteral("模拟电子显示屏控件");

LEDMarquee::LEDMarquee(QWidget *parent)
    : QWidget(parent), scroller_(font_), tAni(new QTimer(this)), text_(DefaultText) {
    tAni->setObjectName(QStringLiteral("tAni"));
    tAni->setInterval(DefaultInterval);
    connect(tAni, &QTimer::timeout, this, &LEDMarquee::tAni_Timer);
    scroller_.setText(text_);
    setFixedHeight(BandHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // paintEvent draws the band over the widget, so Qt does not clear the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(text_);
}

QSize LEDMarquee::sizeHint() const {
    return {3 * MarqueeScroller::CellPixels, BandHeight};
}

void LEDMarquee::setText(const QString &text) {
    text_ = text;
    scroller_.setText(text);
    setAccessibleName(text);
    emit propertyChanged(QStringLiteral("Text"));
    restartAfterChange(true);
}

void LEDMarquee::setColor(int color) {
    // No sprite stands for another value: keep the colour that is showing.
    if (color < 0 || color >= ColorCount)
        return;
    color_ = color;
    emit propertyChanged(QStringLiteral("Color"));
    // Passing false to restartAfterChange keeps the scroll position; only the dots' colour
    // changes.
    restartAfterChange(false);
}

void LEDMarquee::setSpeed(qint16 speed) {
    // A timer takes no negative interval.
    if (speed < 0)
        return;
    speed_ = speed;
    emit propertyChanged(QStringLiteral("Speed"));
    tAni->setInterval(speed);
    // Reapplying the saved state puts the new interval into effect. A speed of 0 stops the timer
    // but leaves timerEnabled_ set, so a later nonzero speed starts it again.
    setTimerEnabled(timerEnabled_);
}

void LEDMarquee::setScrolling(bool on) {
    scrolling_ = on;
    emit propertyChanged(QStringLiteral("Scrolling"));
    if (on) {
        // The band is cleared first so the restarted scroll does not draw over the old image.
        clearBand();
        setTimerEnabled(true);
    } else {
        setTimerEnabled(false);
        scroller_.cancelRestart();
    }
}

void LEDMarquee::setScrollMode(int mode) {
    scrollMode_ = mode;
    scroller_.setScrollMode(mode);
    emit propertyChanged(QStringLiteral("ScrollMode"));
    restartAfterChange(true);
}

// A running sign starts again on a clear band, from the text's edge when
// `fromTheEdge`; a stopped one keeps its image and its place.
void LEDMarquee::restartAfterChange(bool fromTheEdge) {
    setTimerEnabled(false);
    if (scrolling_) {
        if (fromTheEdge)
            scroller_.requestRestart();
        clearBand();
        setTimerEnabled(true);
    } else {
        // A stopped sign drops any pending restart, so it resumes from where it stood.
        scroller_.cancelRestart();
    }
}

void LEDMarquee::initProperties() {
    // Resets the properties without emitting propertyChanged and without restarting; the speed is
    // left unchanged.
    setTimerEnabled(false);
    text_ = DefaultText;
    scroller_.setText(text_);
    setAccessibleName(text_);
    color_ = 0;
    scrolling_ = false;
    scrollMode_ = 0;
    scroller_.setScrollMode(0);
}

void LEDMarquee::readProperties(PropertyBag &bag) {
    // Each setter emits propertyChanged. A ScrollMode or Color that is not a number becomes 0, and
    // a Color outside the sprite range is ignored by setColor, so the current colour stays.
    setScrolling(bag.readProperty(QStringLiteral("Scrolling"), false).toBool());
    bool ok = false;
    const int mode = bag.readProperty(QStringLiteral("ScrollMode"), 0).toInt(&ok);
    setScrollMode(ok ? mode : 0);
    setText(bag.readProperty(QStringLiteral("Text"), DefaultText).toString());
    const int color = bag.readProperty(QStringLiteral("Color"), 0).toInt(&ok);
    setColor(ok ? color : 0);
}

void LEDMarquee::writeProperties(PropertyBag &bag) const {
    bag.writeProperty(QStringLiteral("Scrolling"), scrolling_, false);
    bag.writeProperty(QStringLiteral("ScrollMode"), scrollMode_, 0);
    bag.writeProperty(QStringLiteral("Text"), text_, DefaultText);
    bag.writeProperty(QStringLiteral("Color"), color_, 0);
}

void LEDMarquee::tAni_Timer() {
    scroller_.tick();
    paintDots();
    update();
}

// A timer with no interval would fire without pause; the sign's timer simply stands still.
void LEDMarquee::setTimerEnabled(bool enabled) {
    timerEnabled_ = enabled;
    // With an interval of 0, for example after setSpeed(0), the timer stays stopped even when
    // enabled.
    if (enabled && tAni->interval() > 0)
        tAni->start();
    else
        tAni->stop();
}

void LEDMarquee::clearBand() {
    if (band_.isNull())
        return;
    QPainter painter(&band_);
    // The brush tiles from the band's origin, so the unlit lamps line up with the column * Dot
    // grid that paintDots uses.
    painter.fillRect(band_.rect(), QBrush(picBlankCol())); // tiled from the top-left corner
    update();
}

void LEDMarquee::paintDots() {
    clearBand();
    if (band_.isNull())
        return;
    QPainter painter(&band_);
    // color_ is always a valid index, because setColor rejects anything outside 0..ColorCount-1.
    const QImage &lit = picCaps()[color_];
    for (int row = 0; row < MarqueeScroller::BandDots; ++row)
        for (int column = 0; column < scroller_.dotColumns(); ++column)
            if (scroller_.lit(column, row))
                painter.drawImage(column * Dot, row * Dot, lit);
}

void LEDMarquee::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.drawImage(0, 0, band_);
}

void LEDMarquee::resizeEvent(QResizeEvent *event) {
    // The width is rounded down to whole dots: with a Dot of 6, a width of 100 becomes 96, and the
    // resize triggers a second event at 96.
    const int width = event->size().width() - event->size().width() % Dot;
    if (width != event->size().width()) {
        resize(width, BandHeight); // comes back here with whole dots
        return;
    }
    scroller_.setBandWidth(width);
    // A zero width leaves the band null, so clearBand and paintDots draw nothing until a later
    // resize.
    band_ = width > 0 ? QImage(width, BandHeight, QImage::Format_RGB32) : QImage();
    clearBand();
}

} // namespace radirivo::marquee
