/*
 * Checks RequestLimiter against a FixedClock. set records the clock's time, refused is true only
 * while the current time lies in the same clock minute of the same day as the recorded one, clear
 * forgets it, and text gives the recorded time formatted for display or an empty string.
 */
#include "platform/RequestLimiter.h"

#include <gtest/gtest.h>

using namespace radirivo;

namespace {

// Parses a local date and time; the format has no zone, so results are local time.
QDateTime at(const char *text) {
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

TEST(RequestLimiter, RefusesOnlyWithinTheClockMinuteOfTheLastRequest) {
    // Worked numbers: 10:00:01 then 10:00:58 is refused after 57 seconds, while 10:00:59 then
    // 10:01:00 passes after one second. A clock set back to an earlier minute also passes.
    struct Case {
        const char *last, *now;
        bool refused;
    } cases[] = {
        {"2024-03-06 10:00:59", "2024-03-06 10:01:00", false}, // a minute boundary lies between
        {"2024-03-06 10:00:01", "2024-03-06 10:00:58", true},
        {"2024-03-06 10:00:30", "2024-03-06 10:00:30", true},
        {"2024-03-06 23:59:30", "2024-03-07 00:00:10", false}, // the next day
        {"2024-03-06 10:00:30", "2024-03-07 10:00:40", false}, // the same minute a day later
        {"2024-03-06 10:05:10", "2024-03-06 10:04:50", false}, // the clock was set back
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.last) + " then " + c.now);
        // A fresh clock and limiter for each row keeps the rows independent.
        FixedClock clock(at(c.last));
        RequestLimiter limit(clock);
        EXPECT_FALSE(limit.refused()) << "nothing to wait for before the first request";
        limit.set();
        clock.set(at(c.now));
        EXPECT_EQ(limit.refused(), c.refused);
    }
}

TEST(RequestLimiter, KeepsTheTimeAsTheSystemWritesItUntilCleared) {
    FixedClock clock(at("2024-03-06 09:05:07"));
    RequestLimiter limit(clock);
    EXPECT_TRUE(limit.text().isEmpty());
    limit.set();
    // Month, day and hour carry no leading zero; minutes and seconds always have two digits.
    EXPECT_EQ(limit.text(), QStringLiteral("2024/3/6 9:05:07"));
    EXPECT_TRUE(limit.refused());
    // After clear, both the recorded text and the refusal are gone.
    limit.clear();
    EXPECT_TRUE(limit.text().isEmpty());
    EXPECT_FALSE(limit.refused()) << "a page change lets the next request through at once";
}

} // namespace
