/*
 * Checks CrashClock against the C library. Each test sets TZ through ScopedTimeZone and builds the
 * clock's table with prepareFrom. It then compares toLocal's fields with what localtime_r gives
 * for the same second, around summer-time changes, before the table's start and far from the
 * epoch. The formatting test needs no zone: it feeds formatStamp and formatIso8601 a LocalTime
 * built by hand. prepareFrom must run after TZ is set and tzset has run.
 */
#include "diagnostics/CrashClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace
{
/** Sets TZ for the test and puts the earlier value (and the clock's table) back afterwards. */
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone (const char* zone)
    {
        if (const char* old = std::getenv ("TZ"))
            previous = old;

        // This overwrites any earlier TZ, and tzset makes the C library read it before prepareFrom
        // or localtime_r run.
        setenv ("TZ", zone, 1);
        tzset();
    }

    ~ScopedTimeZone()
    {
        if (previous.has_value())
            setenv ("TZ", previous->c_str(), 1);
        else
            unsetenv ("TZ");

        tzset();
        // Rebuilds the table for the restored zone, so later tests do not convert with the zone
        // this one set.
        CrashClock::prepareFrom (CrashClock::now().seconds);
    }

private:
    std::optional<std::string> previous;
};

void expectSameAsTheCLibrary (std::int64_t seconds)
{
    const auto t = (time_t) seconds;
    std::tm expected{};
    localtime_r (&t, &expected);

    const auto local = CrashClock::toLocal ({seconds, 0});
    EXPECT_EQ (local.year, expected.tm_year + 1900) << seconds;
    EXPECT_EQ (local.month, expected.tm_mon + 1) << seconds;
    EXPECT_EQ (local.day, expected.tm_mday) << seconds;
    EXPECT_EQ (local.hour, expected.tm_hour) << seconds;
    EXPECT_EQ (local.minute, expected.tm_min) << seconds;
    EXPECT_EQ (local.second, expected.tm_sec) << seconds;
    EXPECT_EQ (local.utcOffsetSeconds, expected.tm_gmtoff) << seconds;
}

void expectTheWholeTableMatches (std::int64_t from, std::initializer_list<std::int64_t> changes)
{
    CrashClock::prepareFrom (from);

    // An odd step visits every hour of the day over the year.
    for (auto t = from; t < from + 400 * 86400; t += 3571)
        expectSameAsTheCLibrary (t);

    // Each listed change is checked from three seconds before to three after, where a lookup that
    // switched one second early or late would differ from the C library.
    for (auto change : changes)
        for (auto t = change - 3; t <= change + 3; ++t)
            expectSameAsTheCLibrary (t);
}

TEST (CrashClock, GivesTheLocalTimeOfTheCLibraryAcrossSummerTimeChanges)
{
    {
        ScopedTimeZone zone ("Europe/Berlin");
        // 2024-01-01T00:00:00Z; summer time from 2024-03-31T01:00:00Z to 2024-10-27T01:00:00Z.
        expectTheWholeTableMatches (1704067200, {1711846800, 1729990800});
    }
    {
        // The southern hemisphere: summer time across the turn of the year.
        ScopedTimeZone zone ("Australia/Sydney");
        expectTheWholeTableMatches (1704067200, {1712419200, 1728144000});
    }
    {
        ScopedTimeZone zone ("UTC");
        expectTheWholeTableMatches (1704067200, {});
    }
}

TEST (CrashClock, AMomentBeforeTheTableUsesItsFirstOffset)
{
    ScopedTimeZone zone ("Europe/Stockholm");
    CrashClock::prepareFrom (1704067200);
    // The table starts at 2024-01-01T00:00:00Z (1704067200). One day earlier, 1703980800, falls
    // before it, and the expected offset is 3600 seconds, the zone's offset at the table's start.
    EXPECT_EQ (CrashClock::toLocal ({1704067200 - 86400, 0}).utcOffsetSeconds, 3600);
}

TEST (CrashClock, StampAndTimeTexts)
{
    CrashClock::LocalTime time;
    time.year = 2024, time.month = 3, time.day = 31, time.hour = 3, time.minute = 15, time.second = 7;
    time.millisecond = 7;
    time.utcOffsetSeconds = 7200;

    char stamp[CrashClock::stampLength + 1];
    CrashClock::formatStamp (time, stamp);
    EXPECT_STREQ (stamp, "2024-03-31_031507");

    char iso[CrashClock::iso8601MaxLength + 1];
    // 29 characters: 19 for the date and time, 4 for ".007" and 6 for "+02:00". The "Z" form below
    // is 24.
    EXPECT_EQ (CrashClock::formatIso8601 (time, iso), 29);
    EXPECT_STREQ (iso, "2024-03-31T03:15:07.007+02:00");

    time.utcOffsetSeconds = 0;
    time.millisecond = 788;
    CrashClock::formatIso8601 (time, iso);
    EXPECT_STREQ (iso, "2024-03-31T03:15:07.788Z");

    time.utcOffsetSeconds = -(3 * 3600 + 30 * 60);
    CrashClock::formatIso8601 (time, iso);
    EXPECT_STREQ (iso, "2024-03-31T03:15:07.788-03:30");

    time.utcOffsetSeconds = -30 * 60;
    CrashClock::formatIso8601 (time, iso);
    EXPECT_STREQ (iso, "2024-03-31T03:15:07.788-00:30");
}

TEST (CrashClock, CalendarDatesFarFromTheEpoch)
{
    ScopedTimeZone zone ("UTC");
    CrashClock::prepareFrom (0);

    // 2000 is a leap year and 2100 is not, so the second after 2100-02-28T23:59:59 must be
    // 2100-03-01. The last moment is the end of year 9999.
    for (std::int64_t t : {0LL, 951782400LL /* 2000-02-29 */, 4107542399LL /* 2100-02-28T23:59:59 */, 4107542400LL,
                           253402300799LL /* 9999-12-31T23:59:59 */})
        expectSameAsTheCLibrary (t);
}
} // namespace
