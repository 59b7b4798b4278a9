#pragma once

#include "platform/Dialogs.h"
#include "readings/ReadingStore.h"

#include <optional>

namespace radirivo {

// The targets a doctor sets for this patient: the upper limit of each series,
// the low limit, and the name the clinic sheet prints. They live in config.ini,
// section [targets]. A limit missing there or not a number keeps its default,
// and limits that the window would refuse together (an upper limit at or below
// the low one) all keep theirs, so a hand-edited file cannot skew a chart.
struct GlucoseTargets {
    static constexpr double defaultFastingUpper = 6.1;
    static constexpr double defaultPostMealUpper = 7.8;
    static constexpr double defaultLow = 3.9;
    // Clinically significant hypoglycaemia: counted apart, and not a setting.
    static constexpr double severeLow = 3.0;

    double fastingUpper = defaultFastingUpper;
    double postMealUpper = defaultPostMealUpper;
    double low = defaultLow;
    // The patient's name for the sheet. Until the window sets one, the name
    // the program registered the account with.
    QString patientName;

    double upper(SeriesKind kind) const { return kind == SeriesKind::Fasting ? fastingUpper : postMealUpper; }

    // A reading at or above the upper limit: the legend names the normal range
    // "<6.1", so the limit itself lies outside it. "6.1" typed reads as the
    // limit's own double; the margin allows for sums that are not.
    static bool atOrAbove(double value, double limit) { return value >= limit - 1e-9; }
    // A reading below the low limit ("低于3.9"): 3.9 itself is not low.
    static bool below(double value, double limit) { return value < limit - 1e-9; }

    // From config.ini (ConfigFilePath).
    static GlucoseTargets read();
    bool write() const;

    bool operator==(const GlucoseTargets &) const = default;
};

// The sign written beside a reading in the grids and the sheet's table, so
// that a black-and-white printout keeps the mark: "↑" at or above the upper
// limit, "↓" below the low limit, nothing in between.
QString readingMark(double value, double low, double upper);

// A limit as legends, headings and config.ini write it: one decimal at least,
// more when it has them ("6.1", "7.0", "5.55").
QString limitText(double limit);

// What the targets window ("目标范围") decides: the texts it shows, and the
// checks of what was typed before it is stored.
class TargetsEditor {
public:
    enum class Field { None, FastingUpper, PostMealUpper, Low, PatientName };
    struct Texts {
        QString fastingUpper, postMealUpper, low, patientName;
        bool operator==(const Texts &) const = default;
    };

    explicit TargetsEditor(Dialogs &dialogs) : dialogs_(dialogs) {}

    static Texts textsOf(const GlucoseTargets &targets);

    // The targets typed, or nothing with the refusal shown and the box to
    // correct in focus.
    std::optional<GlucoseTargets> accept(const Texts &typed, Field *focus);
    // Checks, then writes config.ini. False when refused or not written (told).
    bool save(const Texts &typed, Field *focus);

private:
    Dialogs &dialogs_;
};

} // namespace radirivo
