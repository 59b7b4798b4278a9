/*
 * Builds the report's content and sends the clinic sheet to a printer or a PDF file. content()
 * reads both series from the store again, gives nothing if either cannot be read, and counts each
 * series' statistics for the chosen period, up to the clock's today, against the current targets.
 * ReportContent works out its date span and period text from those same fields. PrintSheet and
 * SaveSheetAsPdf each build the content first, so a failed read means nothing is drawn. They then
 * pass the caller's draw function the printer to draw on.
 */
#include "readings/ReportPage.h"

#include "readings/PrintDestination.h"

#include <QFileInfo>

namespace radirivo {

QDate ReportContent::spanFirst() const {
    // A fixed period ends today and reaches back days−1 days, so seven days from 2024-03-30 begin
    // on 2024-03-24.
    if (const int days = periodDays(period))
        return today.addDays(-(days - 1));
    // For all readings the span starts at the earlier of the two series' first dates. An invalid
    // first date, as from a series with no dated readings, is passed over. With neither series
    // dated, the span collapses to today.
    QDate first = fasting.firstDate();
    if (!first.isValid() || (postMeal.firstDate().isValid() && postMeal.firstDate() < first))
        first = postMeal.firstDate();
    return first.isValid() ? first : today;
}

QDate ReportContent::spanLast() const {
    if (periodDays(period))
        return today;
    // The later last date of the two series; when the result is invalid, today stands in.
    const QDate last = std::max(fasting.lastDate(), postMeal.lastDate());
    return last.isValid() ? last : today;
}

QString ReportContent::periodText() const {
    const QString format = QStringLiteral("yyyy-MM-dd");
    // "<period> (<first> to <last>)"
    return QStringLiteral("%1（%2 至 %3）")
        .arg(periodName(period), spanFirst().toString(format), spanLast().toString(format));
}

ReportPage::ReportPage(Dialogs &dialogs, ReadingStore &store, const Clock &clock)
    : dialogs_(dialogs), store_(store), clock_(clock) {}

std::optional<ReportContent> ReportPage::content() {
    const auto fasting = store_.readings(SeriesKind::Fasting);
    if (!fasting)
        return std::nullopt;
    const auto postMeal = store_.readings(SeriesKind::PostMeal);
    if (!postMeal)
        return std::nullopt;
    const QDate today = clock_.now().date();
    const GlucoseTargets targets = GlucoseTargets::read();
    return ReportContent{account ? account() : QString(),
                         period,
                         today,
                         ReadingStatistics(SeriesKind::Fasting, *fasting, period, today, targets),
                         ReadingStatistics(SeriesKind::PostMeal, *postMeal, period, today, targets),
                         targets};
}

bool ReportPage::PrintSheet(Printer &printer, const DrawSheet &draw) {
    const auto report = content();
    if (!report)
        return false;
    // The page's own PDF hooks are handed over, so the destination's PDF route uses the same path
    // dialog and printer as SaveSheetAsPdf.
    PrintDestination destination(dialogs_, printer);
    destination.askPdfPath = askPdfPath;
    destination.pdfPrinter = pdfPrinter;
    return destination.print([&](Printer &on, QString *why) { return draw(on, *report, why); });
}

bool ReportPage::SaveSheetAsPdf(const DrawSheet &draw) {
    const auto report = content();
    if (!report)
        return false;
    // An unset askPdfPath or pdfPrinter counts as a cancel: nothing is drawn, no message is shown
    // and false is returned.
    const QString path = askPdfPath ? askPdfPath() : QString();
    if (path.isEmpty() || !pdfPrinter)
        return false;
    QString why;
    // The PDF printer made for the path is a temporary, so it is destroyed once draw has returned.
    if (!draw(*pdfPrinter(path), *report, &why)) {
        dialogs_.message(QStringLiteral("报告单没有保存：") + why); // the sheet was not saved
        return false;
    }
    // "the sheet was saved as a PDF file: <path>"
    dialogs_.message(QStringLiteral("报告单已保存为PDF文件：") + QFileInfo(path).absoluteFilePath());
    return true;
}

} // namespace radirivo
