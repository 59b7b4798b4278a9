#include "readings/GlucoseTargets.h"

#include "accounts/RegistrationFlow.h"
#include "accounts/Settings.h"
#include "platform/Text.h"
#include "readings/ReadingValue.h"

namespace radirivo {

namespace {

const QString section = QStringLiteral("targets");
const QString fastingKey = QStringLiteral("FastingUpper");
const QString postMealKey = QStringLiteral("PostMealUpper");
const QString lowKey = QStringLiteral("Low");
const QString nameKey = QStringLiteral("PatientName");
// No value read from the file can be a line break: it tells a missing key from an empty one.
const QString missing = QStringLiteral("\n");

// A limit typed as readings are: "６.１" and "6,1" are 6.1.
std::optional<double> limitNumber(const QString &typed) {
    const QString v = normaliseTypedValue(TrimSpaces(typed));
    if (!isPlainDecimal(v))
        return std::nullopt;
    return readingNumber(v);
}

struct Refusal {
    QString message;
    TargetsEditor::Field field;
};

// The first thing wrong with a set of limits, in the order the window lists them.
std::optional<Refusal> refusalOf(double fastingUpper, double postMealUpper, double low) {
    using Field = TargetsEditor::Field;
    if (low <= GlucoseTargets::severeLow)
        // "the low limit must lie above 3.0", where the severe lows begin
        return Refusal{QStringLiteral("低血糖界限必须高于%1").arg(limitText(GlucoseTargets::severeLow)),
                       Field::Low};
    const struct {
        double upper;
        const char16_t *name;
        Field field;
    } uppers[] = {{fastingUpper, u"空腹血糖上限", Field::FastingUpper},
                  {postMealUpper, u"餐后2小时血糖上限", Field::PostMealUpper}};
    for (const auto &u : uppers) {
        const QString name = QString::fromUtf16(u.name);
        if (u.upper <= low)
            // "<name> must lie above the low limit (3.9)"
            return Refusal{name + QStringLiteral("必须高于低血糖界限（%1）").arg(limitText(low)), u.field};
        if (u.upper > meterMaximum)
            // "<name> cannot be above 33.3": beyond what a meter shows, most likely a slip
            return Refusal{name + QStringLiteral("不能高于%1").arg(limitText(meterMaximum)), u.field};
    }
    return std::nullopt;
}

} // namespace

QString readingMark(double value, double low, double upper) {
    if (GlucoseTargets::below(value, low))
        return QStringLiteral("↓");
    if (GlucoseTargets::atOrAbove(value, upper))
        return QStringLiteral("↑");
    return {};
}

QString limitText(double limit) {
    const QString shortest = QString::number(limit);
    const qsizetype point = shortest.indexOf(QLatin1Char('.'));
    const int decimals =
        point < 0 || shortest.contains(QLatin1Char('e')) ? 1 : int(shortest.size() - point - 1);
    return QString::number(limit, 'f', std::max(1, decimals));
}

GlucoseTargets GlucoseTargets::read() {
    GlucoseTargets t;
    const auto stored = [](const QString &key, double fallback) {
        return limitNumber(ReadSetting(section, key, {})).value_or(fallback);
    };
    const double fasting = stored(fastingKey, defaultFastingUpper);
    const double postMeal = stored(postMealKey, defaultPostMealUpper);
    const double low = stored(lowKey, defaultLow);
    // Limits the window would refuse leave the defaults in force, all three,
    // since which of them is wrong cannot be told.
    if (!refusalOf(fasting, postMeal, low)) {
        t.fastingUpper = fasting;
        t.postMealUpper = postMeal;
        t.low = low;
    }
    const QString name = ReadSetting(section, nameKey, missing);
    t.patientName = name == missing ? ReadRegisteredName() : name;
    return t;
}

bool GlucoseTargets::write() const {
    bool ok = WriteSetting(section, fastingKey, limitText(fastingUpper));
    ok = WriteSetting(section, postMealKey, limitText(postMealUpper)) && ok;
    ok = WriteSetting(section, lowKey, limitText(low)) && ok;
    return WriteSetting(section, nameKey, patientName) && ok;
}

TargetsEditor::Texts TargetsEditor::textsOf(const GlucoseTargets &t) {
    return {limitText(t.fastingUpper), limitText(t.postMealUpper), limitText(t.low), t.patientName};
}

std::optional<GlucoseTargets> TargetsEditor::accept(const Texts &typed, Field *focus) {
    const auto refuse = [&](const QString &message, Field field) {
        dialogs_.error(message);
        if (focus)
            *focus = field;
        return std::nullopt;
    };
    const struct {
        const QString &text;
        const char16_t *message; // "<name> must be a number, for example <default>"
        Field field;
    } numbers[] = {
        {typed.fastingUpper, u"空腹血糖上限必须是数字，例如 6.1", Field::FastingUpper},
        {typed.postMealUpper, u"餐后2小时血糖上限必须是数字，例如 7.8", Field::PostMealUpper},
        {typed.low, u"低血糖界限必须是数字，例如 3.9", Field::Low},
    };
    double values[3];
    for (int i = 0; i < 3; ++i) {
        const auto v = limitNumber(numbers[i].text);
        if (!v)
            return refuse(QString::fromUtf16(numbers[i].message), numbers[i].field);
        values[i] = *v;
    }
    if (const auto why = refusalOf(values[0], values[1], values[2]))
        return refuse(why->message, why->field);
    if (focus)
        *focus = Field::None;
    GlucoseTargets t;
    t.fastingUpper = values[0];
    t.postMealUpper = values[1];
    t.low = values[2];
    t.patientName = TrimSpaces(typed.patientName);
    return t;
}

bool TargetsEditor::save(const Texts &typed, Field *focus) {
    const auto targets = accept(typed, focus);
    if (!targets)
        return false;
    if (!targets->write()) {
        // "the targets could not be saved in config.ini"
        dialogs_.message(QStringLiteral("目标范围没有保存：无法写入config.ini"));
        return false;
    }
    return true;
}

} // namespace radirivo
