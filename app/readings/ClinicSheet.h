#pragma once

#include "readings/ReportPage.h"

#include <QImage>

class QPainter;

namespace radirivo {

// The clinic sheet: one A4 page for the doctor with the patient's name, the
// account and period, the statistics of both series with the estimated HbA1c,
// both charts and the period's readings by date. It is drawn in black and a
// few dark inks, so that a black-and-white printer loses nothing: the readings
// are a solid line with point markers, the limit a dashed line and the low
// limit a finer dashed one; a reading at or above the limit is a triangle
// pointing up instead of a dot, one below the low limit a triangle pointing
// down, and the table marks them with "↑" and "↓".
class ClinicSheet {
public:
    // The sheet's own unit is 0.1 mm; it is 190 x 277 mm, A4 inside 10 mm margins.
    static constexpr double width = 1900;
    static constexpr double height = 2770;

    explicit ClinicSheet(const ReportContent &content) : content_(content) {}

    // Draws the sheet scaled to fit the painter's device, or the page given
    // in its coordinates, at the top.
    void paint(QPainter &painter) const;
    void paint(QPainter &painter, const QRectF &page) const;
    // One page on the printer.
    bool print(Printer &printer, QString *error) const;
    // The A4 page with its margins as a picture of the given width, for the report view.
    QImage image(int pixelWidth) const;

    // How the period's dates share out over the readings table's groups of
    // columns, given room for rowsPerGroup rows in each, and how many earlier
    // dates are left out for want of room.
    struct TableFit {
        int groups = 3;
        int rowsPerGroup = 0;
        int listed = 0;
        int leftOut = 0;
    };
    static TableFit fitTable(int dates, int rowsPerGroup);

private:
    void paintContent(QPainter &p) const;
    double paintHeader(QPainter &p, double y) const;
    double paintStatistics(QPainter &p, double y) const;
    void paintChart(QPainter &p, const QRectF &area, SeriesKind kind) const;
    void paintReadings(QPainter &p, const QRectF &area) const;
    void paintFooter(QPainter &p) const;

    const ReportContent &content_;
};

} // namespace radirivo
