#include "readings/ChartPanel.h"

#include <QCategoryAxis>
#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPolygonF>
#include <QSet>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace radirivo {

namespace {

QFont fontOf(const QStringList &families, double points, bool bold) {
    QFont f;
    f.setFamilies(families);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// Chinese faces first, then the one every install of ours has.
const QStringList chineseFaces = {QStringLiteral("SimSun"), QStringLiteral("宋体"),
                                  QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")};

// The category axis refuses a label it already holds; two readings of one day
// get the same "M.D", so repeats are told apart by invisible characters.
QString uniqueLabel(const QString &label, QSet<QString> &used) {
    QString out = label;
    while (used.contains(out))
        out += QChar(0x200B);
    used.insert(out);
    return out;
}

// The labels under the axis, at every step-th reading as the drawn font lets
// them fit; the first reading keeps its own label when it fits before the next.
void labelCategories(QCategoryAxis *axis, const ChartData &data, double plotWidth, QStringList *shown) {
    const qsizetype n = data.labels.size();
    const QFontMetricsF metrics(axis->labelsFont());
    double widest = 0;
    for (const QString &label : data.labels)
        widest = std::max(widest, metrics.horizontalAdvance(label));
    const double gap = metrics.horizontalAdvance(QLatin1Char(' '));
    const double slot = plotWidth / double(std::max<qsizetype>(n, 1));
    int step = axisLabelStep(n, slot, widest, gap);
    const auto firstFits = [&](int s) { return s == 1 || double(s - 1) * slot >= widest + gap; };
    // Qt Charts also gives each label an equal share of the axis (its width over
    // the labels plus one), whatever its place, less a padding of 4 either side,
    // and cuts a longer one to "...": fewer labels have larger shares. The axis
    // is taken as wide as the plot, which it is at least.
    const auto share = [&](int s) {
        const qsizetype labels = n / s + (s > 1 && firstFits(s) ? 1 : 0);
        return plotWidth / double(labels + 1) - 8;
    };
    while (step < n && widest + 1 > share(step)) {
        // The next of 1, 2, 5, 10, 20, 50, ...
        const int decade = int(std::lround(std::pow(10, std::floor(std::log10(double(step)) + 1e-9))));
        step = step / decade == 1 ? 2 * decade : step / decade == 2 ? 5 * decade : 10 * decade;
    }
    const bool first = firstFits(step);
    QSet<QString> used;
    for (qsizetype r = 0; r < n; ++r) {
        if ((r + 1) % step == 0 || (r == 0 && first)) {
            axis->append(uniqueLabel(data.labels.value(r), used), double(r));
            if (shown)
                shown->append(data.labels.value(r));
        }
    }
}

// A reading beyond the scale: a triangle on the edge pointing the way the
// reading lies, and its value in bold beside the edge: above the plot for a
// high reading, where nothing else is drawn, and just inside it for one below 0,
// clear of the axis labels. The value stays within the plot's width.
QRectF drawOffScaleMark(QPainter &painter, const QPointF &at, const QRectF &plot, bool above,
                        const QString &text) {
    const double inward = above ? 1 : -1;
    const QPolygonF triangle{QPointF(at.x(), at.y()), QPointF(at.x() - 8, at.y() + inward * 14),
                             QPointF(at.x() + 8, at.y() + inward * 14)};
    // A white rim keeps it apart from the readings line that runs into it.
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor(offScaleMarkerColour));
    painter.drawPolygon(triangle);

    QFont bold = painter.font();
    bold.setBold(true);
    painter.setFont(bold);
    const QFontMetricsF metrics(bold);
    QRectF box(0, 0, metrics.horizontalAdvance(text) + 4, metrics.height());
    if (above)
        box.moveBottom(at.y() - 1);
    else
        box.moveBottom(at.y() - 15);
    box.moveLeft(at.x() - box.width() / 2);
    if (box.left() < plot.left())
        box.moveLeft(plot.left());
    if (box.right() > plot.right())
        box.moveRight(plot.right());
    painter.fillRect(box, Qt::white);
    painter.setPen(QColor(offScaleMarkerColour).darker(150));
    painter.drawText(box, Qt::AlignCenter, text);
    return box;
}

// The triangle of a reading outside the limits, centred on its point, with a
// white rim that keeps it apart from the line running through it.
void drawPointMark(QPainter &painter, const QPointF &at, bool low) {
    const double half = 6, tip = 7, base = 5;
    const double dir = low ? 1 : -1; // the tip below the point for a low reading
    const QPolygonF triangle{QPointF(at.x(), at.y() + dir * tip), QPointF(at.x() - half, at.y() - dir * base),
                             QPointF(at.x() + half, at.y() - dir * base)};
    painter.save();
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor(low ? lowInk : highMarkerColour));
    painter.drawPolygon(triangle);
    painter.restore();
}

// The low line's legend swatch: its dashes with the triangle of a low reading.
QPixmap lowSwatchPicture() {
    QPixmap picture(25, 14);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(lowInk), 1.5, Qt::CustomDashLine);
    pen.setDashPattern({3, 2});
    painter.setPen(pen);
    painter.drawLine(QPointF(0, 5), QPointF(25, 5));
    drawPointMark(painter, QPointF(12.5, 6), true);
    return picture;
}

} // namespace

QImage renderTrendChart(const ChartData &data, const QSize &size, TrendChartMarks *marks) {
    QGraphicsScene scene;
    auto *chart = new QChart; // owned by the scene
    chart->setObjectName(QStringLiteral("MSChart1"));
    scene.addItem(chart);
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(Qt::white); // solid backdrop
    chart->setBackgroundPen(Qt::NoPen);
    // The print page cuts 280 twips off the left of each chart; keep that strip blank.
    chart->setMargins(QMargins(26, 14, 22, 4));
    chart->layout()->setContentsMargins(0, 0, 0, 0);

    const qsizetype n = data.values.size();
    QList<QPointF> readingPoints, limitPoints;
    readingPoints.reserve(n);
    limitPoints.reserve(n);
    for (qsizetype r = 0; r < n; ++r) {
        readingPoints.append(QPointF(double(r), data.plotted(r)));
        limitPoints.append(QPointF(double(r), data.limits.value(r, data.limit)));
    }

    auto *readings = new QLineSeries;
    readings->setName(QStringLiteral("readings"));
    readings->setPen(QPen(QColor(0, 0, 255), 3)); // the thicker of the two lines
    readings->replace(readingPoints);

    auto *limitLine = new QLineSeries;
    limitLine->setName(QStringLiteral("limit"));
    limitLine->setPen(QPen(QColor(255, 0, 0), 2));
    limitLine->replace(limitPoints);

    // The low line dashed, so that it stays apart from the limit line without its colour.
    auto *lowLine = new QLineSeries;
    lowLine->setName(QStringLiteral("low"));
    QPen lowPen(QColor(lowInk), 1.5, Qt::CustomDashLine);
    lowPen.setDashPattern({5, 3});
    lowLine->setPen(lowPen);
    lowLine->replace({QPointF(0, data.low), QPointF(double(std::max<qsizetype>(n - 1, 1)), data.low)});

    chart->addSeries(lowLine);
    chart->addSeries(limitLine);
    chart->addSeries(readings); // drawn over the limit lines

    const QPen dotted(QColor(128, 128, 128), 1, Qt::DotLine);
    const QFont axisFont = fontOf(chineseFaces, 8, false);

    auto *valueAxis = new QValueAxis;
    valueAxis->setRange(0, data.axisMaximum());
    valueAxis->setTickCount(data.majorDivisions() + 1);
    valueAxis->setMinorTickCount(0);
    valueAxis->setLabelFormat(QStringLiteral("%.4g"));
    valueAxis->setGridLinePen(dotted);
    valueAxis->setLabelsFont(axisFont);

    auto *categoryAxis = new QCategoryAxis;
    categoryAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    categoryAxis->setStartValue(-0.5);
    categoryAxis->setRange(-0.5, double(n) - 0.5);
    categoryAxis->setGridLinePen(dotted);
    categoryAxis->setLabelsFont(axisFont);
    chart->addAxis(valueAxis, Qt::AlignLeft);
    chart->addAxis(categoryAxis, Qt::AlignBottom);
    for (QLineSeries *s : {lowLine, limitLine, readings}) {
        s->attachAxis(valueAxis);
        s->attachAxis(categoryAxis);
    }

    chart->resize(size);
    chart->layout()->activate();
    // The labels are chosen on the plot's width, which the layout has just fixed.
    labelCategories(categoryAxis, data, chart->plotArea().width(), marks ? &marks->axisLabels : nullptr);
    chart->layout()->activate();

    if (marks) {
        for (QGraphicsItem *item : scene.items(Qt::AscendingOrder)) {
            if (auto *text = dynamic_cast<QGraphicsTextItem *>(item); text && text->isVisible())
                marks->drawnTexts << text->toPlainText();
        }
    }

    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));

    // Each reading's value just above its point on a white ground, so that
    // neither line runs through it. When the readings stand closer than their
    // labels are wide, a label that would cover the one before it is left out,
    // so the lines stay visible under a long series; a reading beyond the scale
    // always keeps its value, written over the others.
    const QRectF plot = chart->plotArea();
    if (marks) {
        marks->plot = plot;
        marks->lowLineY = chart->mapToPosition(QPointF(0, data.low), lowLine).y();
    }

    // A triangle on each reading outside the two limits: pointing down below
    // the low limit, up at or above the upper one. A reading beyond the scale
    // has its own marker at the edge.
    QList<bool> marked(n, false);
    for (qsizetype r = 0; r < n; ++r) {
        const bool low = data.belowLow(r);
        if (data.offScale(r) || (!low && !data.atOrAboveLimit(r)))
            continue;
        const QPointF at = chart->mapToPosition(readingPoints[r], readings);
        drawPointMark(painter, at, low);
        marked[r] = true;
        if (marks)
            marks->pointMarks.append({r, at, low});
    }

    painter.setFont(fontOf(chineseFaces, 8, false));
    painter.setPen(QColor(0, 0, 128));
    const int flags = Qt::AlignHCenter | Qt::AlignBottom;
    // Labels stay off the axis texts at either side.
    painter.setClipRect(QRectF(plot.left(), 0, plot.width(), plot.bottom()));
    QList<QRectF> recent; // drawn labels that may still reach the next one
    QList<qsizetype> offScale;
    for (qsizetype r = 0; r < n; ++r) {
        if (data.offScale(r)) {
            offScale.append(r);
            continue;
        }
        const QPointF at = chart->mapToPosition(readingPoints[r], readings);
        const QString text = QString::number(data.values[r]);
        // Above the triangle of a marked reading.
        const double lift = marked[r] ? 4 : 0;
        const QRectF box(at.x() - 40, at.y() - 21 - lift, 80, 16);
        const QRectF ground = painter.boundingRect(box, flags, text).adjusted(-2, 1, 2, 0);
        recent.removeIf([&](const QRectF &b) { return b.right() < ground.left(); });
        if (n > 30 &&
            std::any_of(recent.begin(), recent.end(), [&](const QRectF &b) { return b.intersects(ground); }))
            continue;
        painter.fillRect(ground, QColor(255, 255, 255, 190));
        painter.drawText(box, flags, text);
        recent.append(ground);
        if (marks)
            marks->valueLabels.append({r, text, at, ground, false});
    }
    for (const qsizetype r : offScale) {
        const QPointF at = chart->mapToPosition(readingPoints[r], readings);
        const QString text = QString::number(data.values[r]);
        painter.save();
        const QRectF box = drawOffScaleMark(painter, at, plot, data.values[r] > 0, text);
        painter.restore();
        if (marks)
            marks->valueLabels.append({r, text, at, box, true});
    }
    painter.end();
    return picture;
}

ChartPanel::ChartPanel(const QString &siteText, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Picture1"));
    setFixedSize(panelWidth, panelHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    Label5 = new QLabel(this);
    Label5->setObjectName(QStringLiteral("Label5"));
    // The panel's own faces and sizes; the window's skin must not restyle the printed chart.
    Label5->setStyleSheet(
        QStringLiteral("font-family: \"SimSun\", \"WenQuanYi Zen Hei\"; font-size: 15.75pt; "
                       "font-weight: bold; color: black;"));
    Label5->setAlignment(Qt::AlignCenter);
    Label5->setGeometry(0, 4, panelWidth, 32);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 36, panelWidth, 290);

    // Legends along the bottom: swatch and text of each line, the site at the right.
    const int legendTop = 330;
    const QString legendStyle = QStringLiteral("font-size: 10.5pt; color: black;");
    Label1 = new ClickableLabel(QString(), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAutoFillBackground(true);
    Label1->setStyleSheet(QStringLiteral("background: rgb(0, 0, 255);"));
    Label1->setGeometry(24, legendTop + 12, 25, 4); // 375 x 60 twips

    Label3 = new ClickableLabel(QString(), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setStyleSheet(legendStyle);
    Label3->setGeometry(56, legendTop, 150, 28);

    Label2 = new ClickableLabel(QString(), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAutoFillBackground(true);
    Label2->setStyleSheet(QStringLiteral("background: rgb(255, 0, 0);"));
    Label2->setGeometry(212, legendTop + 13, 25, 2); // 375 x 30 twips

    Label4 = new ClickableLabel(QString(), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setStyleSheet(legendStyle);
    Label4->setGeometry(244, legendTop, 190, 28);

    lowSwatch = new QLabel(this);
    lowSwatch->setObjectName(QStringLiteral("lowSwatch"));
    lowSwatch->setPixmap(lowSwatchPicture());
    lowSwatch->setGeometry(440, legendTop + 7, 25, 14);
    lowLegend = new QLabel(this);
    lowLegend->setObjectName(QStringLiteral("lowLegend"));
    lowLegend->setStyleSheet(legendStyle);
    lowLegend->setGeometry(472, legendTop, 190, 28);

    Label17 = new QLabel(siteText, this);
    Label17->setObjectName(QStringLiteral("Label17"));
    Label17->setStyleSheet(
        QStringLiteral("font-family: \"Courier New\", \"Liberation Mono\", \"DejaVu Sans Mono\", "
                       "monospace; font-size: 14.25pt; font-weight: bold; color: rgb(0, 0, 192);"));
    Label17->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label17->setGeometry(440, legendTop, panelWidth - 450, 28);

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(0, 0, panelWidth, panelHeight);
    Image2->setAlignment(Qt::AlignCenter);
    Image2->setStyleSheet(QStringLiteral("font-size: 20pt; font-weight: bold; color: rgb(0, 0, 160);"));
    // The home picture: the application's emblem and name.
    const QPixmap emblem(QStringLiteral(":/radirivo.png"));
    if (emblem.isNull())
        Image2->setText(QStringLiteral("血糖监测平台")); // blood-glucose monitoring platform
    else
        Image2->setPixmap(emblem.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    connect(Label1, &ClickableLabel::clicked, this, &ChartPanel::readingsLegendClicked);
    connect(Label3, &ClickableLabel::clicked, this, &ChartPanel::readingsLegendClicked);
    connect(Label2, &ClickableLabel::clicked, this, &ChartPanel::limitLegendClicked);
    connect(Label4, &ClickableLabel::clicked, this, &ChartPanel::limitLegendClicked);

    showChartElements(false);
}

void ChartPanel::showChartElements(bool on) {
    for (QWidget *w :
         {static_cast<QWidget *>(Label5), static_cast<QWidget *>(Label1), static_cast<QWidget *>(Label3),
          static_cast<QWidget *>(Label2), static_cast<QWidget *>(Label4), static_cast<QWidget *>(lowSwatch),
          static_cast<QWidget *>(lowLegend), static_cast<QWidget *>(Label17), static_cast<QWidget *>(Image1)})
        w->setVisible(on);
    Image2->setVisible(!on);
}

bool ChartPanel::chartShown() const {
    return !Image1->isHidden();
}

void ChartPanel::DrawTrendChart(const ChartData &chart, const ChartSpec &style) {
    Image1->setPixmap(QPixmap::fromImage(renderTrendChart(chart, Image1->size())));
    Label3->setText(style.readingsLegend);
    Label3->setAccessibleName(style.readingsLegend);
    Label1->setAccessibleName(style.readingsLegend);
    Label4->setText(style.limitLegend);
    Label4->setAccessibleName(style.limitLegend);
    Label2->setAccessibleName(style.limitLegend);
    lowLegend->setText(style.lowLegend);
    lowSwatch->setAccessibleName(style.lowLegend);
    Label5->setText(chart.title);
    layOutLegends();
    showChartElements(true);
}

void ChartPanel::layOutLegends() {
    const int top = Label3->y();
    int x = 24;
    const auto place = [&](QWidget *swatch, QLabel *text) {
        swatch->move(x, swatch->y());
        x += swatch->width() + 7;
        text->ensurePolished();
        const int wide = text->sizeHint().width() + 4;
        text->setGeometry(x, top, wide, text->height());
        x += wide + 14;
    };
    place(Label1, Label3);
    place(Label2, Label4);
    place(lowSwatch, lowLegend);
    // The site takes what is left at the right, never over a legend.
    Label17->setGeometry(x, top, std::max(0, panelWidth - 10 - x), Label17->height());
}

} // namespace radirivo
