#pragma once

#include "marquee/DotFont.h"
#include "marquee/MarqueeScroller.h"
#include "marquee/PropertyBag.h"

#include <QImage>
#include <QWidget>

class QTimer;

namespace radirivo::marquee {

// A one-line LED dot-matrix sign: a band 16 dots high (96 pixels) on which
// Text scrolls sideways one dot per tick of tAni. Each dot is a 6 x 6 sprite,
// lit in one of eight colours or dim; the band keeps its last image while
// stopped. The width is cut to whole dots on every resize.
class LEDMarquee : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(qint16 Speed READ speed WRITE setSpeed)
    Q_PROPERTY(bool Scrolling READ scrolling WRITE setScrolling)
    Q_PROPERTY(int ScrollMode READ scrollMode WRITE setScrollMode)

public:
    static const QString DefaultText; // "模拟电子显示屏控件", simulated electronic display control
    static constexpr int DefaultInterval = 75;
    static constexpr int ColorCount = 8;

    explicit LEDMarquee(QWidget *parent = nullptr);

    QString text() const { return text_; }
    // Restarts the text from its edge when scrolling.
    void setText(const QString &text);
    int color() const { return color_; }
    // 0 to 7 (red, green, blue, white, yellow, pink, cyan, gold); any other
    // value is refused and the colour stays. Keeps the position.
    void setColor(int color);
    qint16 speed() const { return speed_; }
    // The tick in milliseconds (75 until set). 0 stops the ticks while
    // Scrolling stays on; a negative value is refused.
    void setSpeed(qint16 speed);
    bool scrolling() const { return scrolling_; }
    void setScrolling(bool on);
    int scrollMode() const { return scrollMode_; }
    // 0: the text moves to the left; any other value: to the right.
    void setScrollMode(int mode);

    // The property bag: a new instance, and loading and saving its keys
    // "Scrolling", "ScrollMode", "Text", "Color" in that order. Loading goes
    // through the setters, so a stored True starts scrolling at once.
    void initProperties();
    void readProperties(PropertyBag &bag);
    void writeProperties(PropertyBag &bag) const;

    // The band as drawn so far (what the control shows).
    const QImage &band() const { return band_; }
    const MarqueeScroller &scroller() const { return scroller_; }

    QSize sizeHint() const override;

signals:
    // Raised by every setter with the property's storage name ("Speed" for Speed).
    void propertyChanged(const QString &name);

public slots:
    void tAni_Timer();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void restartAfterChange(bool fromTheEdge);
    void setTimerEnabled(bool enabled);
    void clearBand();
    void paintDots();

    DotFont font_;
    MarqueeScroller scroller_;
    QTimer *tAni;
    bool timerEnabled_ = false;
    QImage band_;

    QString text_;
    int color_ = 0;
    qint16 speed_ = 0;
    bool scrolling_ = false;
    int scrollMode_ = 0;
};

} // namespace radirivo::marquee
