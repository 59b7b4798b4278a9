#include "platform/RequestLimiter.h"

namespace radirivo {

namespace {

// Seconds ignored: both times read the same on a clock without a second hand.
bool sameMinute(const QDateTime &a, const QDateTime &b) {
    return a.date() == b.date() && a.time().hour() == b.time().hour() &&
           a.time().minute() == b.time().minute();
}

} // namespace

bool RequestLimiter::refused() const {
    // Only the same minute refuses: a clock set back does not lock the user out.
    return last_.isValid() && sameMinute(clock_.now(), last_);
}

void RequestLimiter::set() {
    last_ = clock_.now();
}

void RequestLimiter::clear() {
    last_ = QDateTime();
}

QString RequestLimiter::text() const {
    return last_.isValid() ? timeText(last_) : QString();
}

QString RequestLimiter::timeText(const QDateTime &time) {
    return time.toString(QStringLiteral("yyyy/M/d H:mm:ss"));
}

} // namespace radirivo
