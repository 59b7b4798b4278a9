#pragma once

#include "platform/Clock.h"

#include <QString>

namespace radirivo {

// LastRequestTime: the one limit that the upload and the information refresh
// share. A request is refused while the clock shows the same minute as the last
// one (10:00:59 and then 10:01:00 are two minutes); a page change clears it.
class RequestLimiter {
public:
    explicit RequestLimiter(const Clock &clock = Clock::system()) : clock_(clock) {}

    // True when the last request lies in the clock minute of now.
    bool refused() const;
    // Records now as the time of the last request.
    void set();
    void clear();

    // The time of the last request as the system writes a date and time, or
    // empty when there was none since the last clear.
    QString text() const;

    // "2024/3/6 10:00:59": the date and time as a Chinese desktop writes them.
    static QString timeText(const QDateTime &time);

private:
    const Clock &clock_;
    QDateTime last_;
};

} // namespace radirivo
