#include "readings/ChartPanel.h"

#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QSet>
#include <QValueAxis>

#include <algorithm>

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

// A step between numbered readings so that the numbers under the axis keep
// clear of each other: the longer the numbers, the fewer of them.
int labelStep(qsizetype n) {
    const int digits = int(QString::number(n).size());
    const qsizetype fit = std::max<qsizetype>(2, 700 / (digits * 8 + 16));
    static const int steps[] = {1,   2,    5,    10,   20,    50,    100,   200,
                                500, 1000, 2000, 5000, 10000, 20000, 50000, 100000};
    for (int s : steps)
        if (n <= qsizetype(s) * fit)
            return s;
    return int(n / fit + 1);
}

} // namespace

QImage renderTrendChart(const ChartData &data, const QSize &size) {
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
        readingPoints.append(QPointF(double(r), data.values[r]));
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

    chart->addSeries(limitLine);
    chart->addSeries(readings); // drawn over the limit line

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
    const int step = n <= maxDateLabels ? 1 : labelStep(n);
    QSet<QString> used;
    for (qsizetype r = 0; r < n; ++r) {
        // With many readings only every step-th number is written under the axis.
        if (step == 1 || r == 0 || (r + 1) % step == 0)
            categoryAxis->append(uniqueLabel(data.labels.value(r), used), double(r));
    }

    chart->addAxis(valueAxis, Qt::AlignLeft);
    chart->addAxis(categoryAxis, Qt::AlignBottom);
    for (QLineSeries *s : {limitLine, readings}) {
        s->attachAxis(valueAxis);
        s->attachAxis(categoryAxis);
    }

    chart->resize(size);
    chart->layout()->activate();

    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));

    // Each reading's value just above its point on a white ground, so that
    // neither line runs through it; a point above the top of the plot has no
    // label, like its line. When the readings stand closer than their labels
    // are wide, a label that would cover the one before it is left out, so the
    // lines stay visible under a long series.
    const QRectF plot = chart->plotArea();
    painter.setFont(fontOf(chineseFaces, 8, false));
    painter.setPen(QColor(0, 0, 128));
    const int flags = Qt::AlignHCenter | Qt::AlignBottom;
    // Labels stay off the axis texts at either side.
    painter.setClipRect(QRectF(plot.left(), 0, plot.width(), plot.bottom()));
    QList<QRectF> recent; // drawn labels that may still reach the next one
    for (qsizetype r = 0; r < n; ++r) {
        const QPointF at = chart->mapToPosition(readingPoints[r], readings);
        if (!plot.adjusted(-1, -1, 1, 1).contains(at))
            continue;
        const QString text = QString::number(data.values[r]);
        const QRectF box(at.x() - 40, at.y() - 21, 80, 16);
        const QRectF ground = painter.boundingRect(box, flags, text).adjusted(-2, 1, 2, 0);
        recent.removeIf([&](const QRectF &b) { return b.right() < ground.left(); });
        if (n > 30 &&
            std::any_of(recent.begin(), recent.end(), [&](const QRectF &b) { return b.intersects(ground); }))
            continue;
        painter.fillRect(ground, QColor(255, 255, 255, 190));
        painter.drawText(box, flags, text);
        recent.append(ground);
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
          static_cast<QWidget *>(Label2), static_cast<QWidget *>(Label4), static_cast<QWidget *>(Label17),
          static_cast<QWidget *>(Image1)})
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
    Label5->setText(chart.title);
    showChartElements(true);
}

} // namespace radirivo
