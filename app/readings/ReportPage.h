#pragma once

#include "platform/Clock.h"
#include "platform/Printer.h"
#include "readings/ReadingStatistics.h"

#include <functional>
#include <memory>

namespace radirivo {

// Everything the report shows and the clinic sheet prints.
struct ReportContent {
    QString account;
    ReportPeriod period;
    QDate today;
    ReadingStatistics fasting;
    ReadingStatistics postMeal;
    GlucoseTargets targets; // the limits the figures were counted against, and the patient's name

    const ReadingStatistics &of(SeriesKind kind) const {
        return kind == SeriesKind::Fasting ? fasting : postMeal;
    }
    // "最近30天（2024-03-01 至 2024-03-30）"; for all readings, from the first
    // reading to the last.
    QString periodText() const;
    // The dates the sheet's chart spans: the period, or the readings' own span.
    QDate spanFirst() const;
    QDate spanLast() const;
    A1cEstimate a1c() const { return estimateA1c(fasting, postMeal); }
};

// The report view without its widgets: the period, the statistics of both
// series and the clinic sheet's way to paper or PDF.
class ReportPage {
public:
    ReportPage(Dialogs &dialogs, ReadingStore &store, const Clock &clock = Clock::system());

    ReportPeriod period = ReportPeriod::Last30Days;
    // The account the report is for (CurrentUser).
    std::function<QString()> account;

    // Both series read again; nothing when one cannot be read (message shown).
    std::optional<ReportContent> content();

    // Draws the clinic sheet on a printer as one page.
    using DrawSheet = std::function<bool(Printer &printer, const ReportContent &content, QString *error)>;
    // Where to save the sheet as PDF; empty cancels.
    std::function<QString()> askPdfPath;
    std::function<std::unique_ptr<Printer>(const QString &path)> pdfPrinter;

    // On the printer, or, when there is none and the user agrees, as a PDF file.
    bool PrintSheet(Printer &printer, const DrawSheet &draw);
    // As a PDF file straight away, to send or keep.
    bool SaveSheetAsPdf(const DrawSheet &draw);

private:
    Dialogs &dialogs_;
    ReadingStore &store_;
    const Clock &clock_;
};

} // namespace radirivo
