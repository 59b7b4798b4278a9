/*
 * Reads the local wall time, with one shared instance kept for the whole run.
 */
#include "platform/Clock.h"

namespace radirivo {

QDateTime Clock::now() const {
    return QDateTime::currentDateTime();
}

Clock &Clock::system() {
    static Clock clock;
    return clock;
}

} // namespace radirivo
