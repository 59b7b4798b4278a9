/*
 * Paints the notice's hint picture into a transparent pixmap of width by height logical pixels,
 * scaled by the device pixel ratio. It holds a pale background, a taskbar strip with a rounded
 * tray of small glyphs, the program's icon on a glow, a clock text, the two caption lines and an
 * orange arrow curving down onto the icon. taskbarFill is public so the window can paint the rest
 * of its taskbar with the same gradient.
 */
#include "startup/NoticeHint.h"

#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace radirivo {

namespace {

const QColor ink(43, 35, 80);
const QColor accent(255, 106, 0); // the arrow: warm, and apart from the window's violet
const QColor barTop(58, 62, 76);
const QColor barBottom(32, 34, 43);
const QColor trayGlyph(214, 219, 230);

constexpr int barHeight = NoticeHint::taskbarHeight;
constexpr int iconSize = 20;

QFont captionFont(int pixelSize, bool bold) {
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// Small generic tray glyphs, so the program's icon is seen among its neighbours.
void drawNetwork(QPainter &p, QPointF base) {
    p.setPen(Qt::NoPen);
    p.setBrush(trayGlyph);
    // Four bars grow 3, 5.5, 8 and 10.5 high, 3.5 apart and bottom-aligned on base, like a signal
    // meter.
    for (int i = 0; i < 4; ++i) {
        const qreal h = 3 + i * 2.5;
        p.drawRoundedRect(QRectF(base.x() + i * 3.5, base.y() - h, 2.4, h), 0.6, 0.6);
    }
}

void drawSpeaker(QPainter &p, QPointF base) {
    QPainterPath body;
    body.moveTo(base.x(), base.y() - 7);
    body.lineTo(base.x() + 3, base.y() - 7);
    body.lineTo(base.x() + 7, base.y() - 11);
    body.lineTo(base.x() + 7, base.y());
    body.lineTo(base.x() + 3, base.y() - 4);
    body.lineTo(base.x(), base.y() - 4);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(trayGlyph);
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(trayGlyph, 1.3, Qt::SolidLine, Qt::RoundCap));
    // Arc angles are in sixteenths of a degree: it starts at -50° and sweeps 100°, a sound wave to
    // the right of the cone.
    p.drawArc(QRectF(base.x() + 4, base.y() - 9.5, 7, 8), -50 * 16, 100 * 16);
}

void drawChevron(QPainter &p, QPointF centre) {
    p.setPen(QPen(trayGlyph, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF points[] = {centre + QPointF(-3.5, 2), centre + QPointF(0, -1.5), centre + QPointF(3.5, 2)};
    p.drawPolyline(points, 3);
}

} // namespace

QLinearGradient NoticeHint::taskbarFill(qreal top) {
    QLinearGradient fill(0, top, 0, top + taskbarHeight);
    fill.setColorAt(0, barTop);
    fill.setColorAt(1, barBottom);
    return fill;
}

QStringList NoticeHint::caption() {
    return {QStringLiteral("程序隐藏在这里，"), QStringLiteral("单击图标就会出来")};
}

QPixmap NoticeHint::draw(qreal devicePixelRatio) {
    // A ratio of zero or less falls back to 1; with 1.5 the pixmap is 356 by 144 device pixels,
    // the width rounded up from 355.5.
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QPixmap pixmap(int(std::ceil(width * dpr)), int(std::ceil(height * dpr)));
    pixmap.setDevicePixelRatio(dpr);
    // Cleared first, since a new pixmap's contents are undefined and the rounded-up strip at the
    // edge is not painted over.
    pixmap.fill(Qt::transparent);

    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // A calm background that fades towards the taskbar.
    QLinearGradient sky(0, 0, 0, height - barHeight);
    sky.setColorAt(0, QColor(255, 255, 255));
    sky.setColorAt(1, QColor(240, 236, 252));
    p.fillRect(QRectF(0, 0, width, height - barHeight), sky);

    // The taskbar along the bottom, its notification area at the right.
    const QRectF bar(0, height - barHeight, width, barHeight);
    p.fillRect(bar, taskbarFill(bar.top()));
    p.setPen(QPen(QColor(90, 96, 114), 1));
    // Offset by half a pixel so the 1-pixel line sits on one pixel row instead of blurring across
    // two.
    p.drawLine(bar.topLeft() + QPointF(0, 0.5), bar.topRight() + QPointF(0, 0.5));

    // With these constants the tray spans x 112 to 234 and y 69 to 93, centre y 81, stopping 3
    // pixels short of the right edge like its 3-pixel top inset.
    const QRectF tray(112, bar.top() + 3, width - 115, barHeight - 6);
    p.setPen(QPen(QColor(20, 22, 28), 1));
    p.setBrush(QColor(46, 49, 60));
    p.drawRoundedRect(tray, 3, 3);

    const qreal glyphBase = tray.center().y() + 5.5;
    drawChevron(p, QPointF(tray.left() + 10, tray.center().y()));
    drawNetwork(p, QPointF(tray.left() + 21, glyphBase));
    drawSpeaker(p, QPointF(tray.left() + 40, glyphBase));

    // The program's own icon, lit up so the eye finds it.
    const QRectF icon(tray.left() + 56, tray.center().y() - iconSize / 2.0, iconSize, iconSize);
    // The glow radius of 17 exceeds the icon's half-size of 10, so the halo shows around the icon
    // and fades to fully transparent at its rim.
    QRadialGradient glow(icon.center(), iconSize * 0.85);
    glow.setColorAt(0, QColor(255, 236, 140, 230));
    glow.setColorAt(0.7, QColor(255, 214, 90, 120));
    glow.setColorAt(1, QColor(255, 214, 90, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(icon.center(), iconSize * 0.85, iconSize * 0.85);
    QIcon(QStringLiteral(":/radirivo.png")).paint(&p, icon.toAlignedRect());

    // The clock, as the notification area usually ends with it.
    p.setPen(trayGlyph);
    p.setFont(captionFont(11, false));
    // The clock fills the tray right of the icon: from x 194, 38 wide.
    p.drawText(QRectF(icon.right() + 6, tray.top(), tray.right() - icon.right() - 8, tray.height()),
               Qt::AlignCenter, QStringLiteral("8:30"));

    // The caption at the top left.
    const QStringList lines = caption();
    p.setPen(ink);
    p.setFont(captionFont(14, true));
    p.drawText(QPointF(12, 23), lines.value(0));
    p.setPen(ink.lighter(135));
    p.setFont(captionFont(13, false));
    p.drawText(QPointF(12, 44), lines.value(1));

    // The arrow, from beside the caption down onto the icon.
    const QPointF tip(icon.center().x(), icon.top() - 3);
    QPainterPath arrow;
    // The curve ends 7 above the tip, inside the 9-deep head, so the stroke's round cap is hidden
    // under the filled triangle.
    arrow.moveTo(128, 17);
    arrow.cubicTo(QPointF(160, 12), QPointF(tip.x() + 4, 30), tip + QPointF(0, -7));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(accent, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(arrow);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip + QPointF(-5.5, -9));
    head.lineTo(tip + QPointF(5.5, -9));
    head.closeSubpath();
    p.setPen(QPen(accent, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(accent);
    p.drawPath(head);

    return pixmap;
}

} // namespace radirivo
