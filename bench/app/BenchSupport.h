#pragma once

#include "platform/Dialogs.h"
#include "readings/ReadingStore.h"

#include <QDate>

namespace radirivo::bench {

// Boxes that nobody reads; questions are answered with OK.
class SilentDialogs : public Dialogs {
public:
    void message(const QString &, const QString &, Icon) override {}
    bool question(const QString &, const QString &) override { return true; }
    std::optional<QString> inputBox(const QString &, const QString &, const QString &) override { return {}; }
};

// A series text of n readings, one a day, values between 4.0 and 8.9.
inline QString seriesOf(int readings) {
    QString text = seriesHeader();
    const QDate first(2020, 1, 1);
    for (int i = 0; i < readings; ++i)
        text += QStringLiteral("||%1;%2")
                    .arg(first.addDays(i).toString(QStringLiteral("yyyy-MM-dd")))
                    .arg(4.0 + (i % 50) / 10.0, 0, 'f', 1);
    return text;
}

} // namespace radirivo::bench
