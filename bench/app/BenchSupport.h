#pragma once

#include "platform/Dialogs.h"
#include "readings/ReadingStore.h"

#include <QDate>

namespace radirivo::bench {

// Boxes that nobody reads; questions are answered with OK.
class SilentDialogs : public Dialogs {
public:
    void message(const QString &, const QString &, Icon) override {}
    bool question(const QString &, const QString &, DefaultButton) override { return true; }
    bool yesNo(const QString &, const QString &, Icon) override { return true; }
    std::optional<QString> inputBox(const QString &, const QString &, const QString &) override { return {}; }
};

// A series text of n readings, one a day, values between 4.0 and 8.9. With
// backFilledEvery, every so many readings one was entered late: its date lies
// 30 days before the readings around it, so the series is out of date order.
inline QString seriesOf(int readings, int backFilledEvery = 0) {
    QString text = seriesHeader();
    const QDate first(2020, 1, 1);
    for (int i = 0; i < readings; ++i) {
        const bool late = backFilledEvery > 0 && i % backFilledEvery == backFilledEvery - 1;
        text += QStringLiteral("||%1;%2")
                    .arg(first.addDays(late ? i - 30 : i).toString(QStringLiteral("yyyy-MM-dd")))
                    .arg(4.0 + (i % 50) / 10.0, 0, 'f', 1);
    }
    return text;
}

} // namespace radirivo::bench
