/*
 * Turns a UTC instant into local calendar time and fixed-width text without calling the C
 * library's time-zone functions at that moment. prepare or prepareFrom fills whichever of the two
 * ZoneTables is not published, using localtime_r, then publishes it through currentTable. toLocal
 * reads that pointer once, takes the offset for the instant and converts the day count to a date
 * with integer arithmetic only. formatStamp and formatIso8601 write into caller-owned fixed
 * arrays.
 */
#include "diagnostics/CrashClock.h"

#include <atomic>
#include <ctime>

namespace CrashClock
{
namespace
{
constexpr std::int64_t secondsPerDay = 86400;
constexpr int daysAhead = 400;
// With 400 days probed and a rebuild after 200, a table that prepare has just checked still covers
// at least the next 200 days.
constexpr std::int64_t rebuildAfterSeconds = 200 * secondsPerDay;
// build stops recording after 16 changes; later instants keep the last recorded offset.
constexpr int maxChanges = 16;

/** The offset from UTC at the moment validFrom, then each change after it, in time order. */
struct ZoneTable
{
    std::int64_t validFrom = 0;
    int initialOffset = 0;
    int numChanges = 0;
    std::int64_t changeAt[maxChanges] = {};
    int offsetAfter[maxChanges] = {};
};

// Two tables, so that a rebuild never writes the one a crash handler may be reading.
ZoneTable tables[2];
std::atomic<const ZoneTable*> currentTable{nullptr};

// A failing localtime_r, or a platform without tm_gmtoff, gives 0, so those instants are shown as
// UTC.
int offsetAt (std::int64_t seconds)
{
#if defined(__unix__) || defined(__APPLE__)
    const auto t = (time_t) seconds;
    std::tm local{};

    if (localtime_r (&t, &local) == nullptr)
        return 0;

    return (int) local.tm_gmtoff;
#else
    (void) seconds;
    return 0;
#endif
}

void build (ZoneTable& table, std::int64_t from)
{
    table.validFrom = from;
    table.initialOffset = offsetAt (from);
    table.numChanges = 0;

    auto previous = from;
    auto previousOffset = table.initialOffset;

    // A probe a day finds every change that is followed by at least a day of the new offset; the
    // exact second is then found by halving the day.
    for (int day = 1; day <= daysAhead && table.numChanges < maxChanges; ++day)
    {
        const auto probe = from + day * secondsPerDay;
        const auto offset = offsetAt (probe);

        if (offset != previousOffset)
        {
            // Halving keeps offsetAt (low) at the old offset and offsetAt (high) at another. It
            // ends with high one second above low, so high is the first second of the new offset.
            auto low = previous, high = probe;

            while (high - low > 1)
            {
                const auto middle = low + (high - low) / 2;

                if (offsetAt (middle) == previousOffset)
                    low = middle;
                else
                    high = middle;
            }

            table.changeAt[table.numChanges] = high;
            table.offsetAfter[table.numChanges] = offsetAt (high);
            ++table.numChanges;
            previousOffset = offset;
        }

        previous = probe;
    }
}

int offsetFor (const ZoneTable* table, std::int64_t seconds)
{
    if (table == nullptr)
        return 0;

    auto offset = table->initialOffset;

    // The scan stops at the first change after the instant. Instants before validFrom keep
    // initialOffset.
    for (int i = 0; i < table->numChanges && table->changeAt[i] <= seconds; ++i)
        offset = table->offsetAfter[i];

    return offset;
}

void publishNewTable (std::int64_t from)
{
    const auto* current = currentTable.load();
    // Only the unpublished table is written. The store comes after build, so a reader of
    // currentTable never sees a half-built table.
    auto& spare = current == &tables[0] ? tables[1] : tables[0];
    build (spare, from);
    currentTable.store (&spare);
}

// Writes exactly width digits, zero-padded from the right. Higher digits are dropped: 12345 at
// width 4 gives "2345".
char* putDigits (char* out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i)
    {
        out[i] = (char) ('0' + value % 10);
        value /= 10;
    }

    return out + width;
}
} // namespace

void prepare()
{
    const auto seconds = now().seconds;
    const auto* current = currentTable.load();

    // A clock set back before validFrom also forces a rebuild.
    if (current == nullptr || seconds - current->validFrom > rebuildAfterSeconds || seconds < current->validFrom)
        publishNewTable (seconds);
}

void prepareFrom (std::int64_t seconds) { publishNewTable (seconds); }

bool isPrepared() { return currentTable.load() != nullptr; }

Instant now()
{
    timespec t{};
    clock_gettime (CLOCK_REALTIME, &t);
    return {(std::int64_t) t.tv_sec, (int) (t.tv_nsec / 1000000)};
}

LocalTime toLocal (Instant instant)
{
    LocalTime result;
    result.utcOffsetSeconds = offsetFor (currentTable.load(), instant.seconds);
    result.millisecond = instant.milliseconds;

    const auto local = instant.seconds + result.utcOffsetSeconds;
    auto days = local / secondsPerDay;
    auto secondOfDay = local % secondsPerDay;

    // Makes the division round down: local -1 becomes day -1 at second 86399 instead of day 0 at
    // second -1.
    if (secondOfDay < 0)
    {
        secondOfDay += secondsPerDay;
        --days;
    }

    result.hour = (int) (secondOfDay / 3600);
    result.minute = (int) (secondOfDay / 60 % 60);
    result.second = (int) (secondOfDay % 60);

    // Days since 1970-01-01 to the civil date (proleptic Gregorian calendar).
    const auto z = days + 719468;
    // Counts years from March, so a leap day falls at the end of its year. Traced for days 0: era
    // 4, yearOfEra 369, dayOfYear 306, monthIndex 10, giving day 1, month 1, year 369 + 1600 + 1 =
    // 1970.
    const auto era = (z >= 0 ? z : z - 146096) / 146097;
    const auto dayOfEra = z - era * 146097;
    const auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const auto dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const auto monthIndex = (5 * dayOfYear + 2) / 153;
    result.day = (int) (dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    result.month = (int) (monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    result.year = (int) (yearOfEra + era * 400 + (result.month <= 2 ? 1 : 0));
    return result;
}

namespace
{
// YYYY-MM-DD, then `separator`, then the hour, minute and second, `timeSeparator` between them
// (none when it is 0).
char* putDateAndTime (char* p, const LocalTime& time, char separator, char timeSeparator)
{
    p = putDigits (p, time.year, 4);
    *p++ = '-';
    p = putDigits (p, time.month, 2);
    *p++ = '-';
    p = putDigits (p, time.day, 2);
    *p++ = separator;
    p = putDigits (p, time.hour, 2);
    // A zero timeSeparator gives "HHMMSS", as in the 17-character stamp "YYYY-MM-DD_HHMMSS".
    if (timeSeparator != 0)
        *p++ = timeSeparator;
    p = putDigits (p, time.minute, 2);
    if (timeSeparator != 0)
        *p++ = timeSeparator;
    return putDigits (p, time.second, 2);
}
} // namespace

void formatStamp (const LocalTime& time, char (&text)[stampLength + 1])
{
    auto* p = putDateAndTime (text, time, '_', 0);
    *p = 0;
}

int formatIso8601 (const LocalTime& time, char (&text)[iso8601MaxLength + 1])
{
    auto* p = putDateAndTime (text, time, 'T', ':');
    *p++ = '.';
    p = putDigits (p, time.millisecond, 3);

    if (time.utcOffsetSeconds == 0)
    {
        *p++ = 'Z';
    }
    else
    {
        // Any seconds part of the offset is dropped: -5400 s gives 90 minutes, written "-01:30".
        const auto minutes = (time.utcOffsetSeconds < 0 ? -time.utcOffsetSeconds : time.utcOffsetSeconds) / 60;
        *p++ = time.utcOffsetSeconds < 0 ? '-' : '+';
        p = putDigits (p, minutes / 60 % 100, 2);
        *p++ = ':';
        p = putDigits (p, minutes % 60, 2);
    }

    *p = 0;
    // The length is 23 for date, time and milliseconds, plus 1 for "Z" or 6 for "+HH:MM". That
    // gives 24 or 29.
    return (int) (p - text);
}
} // namespace CrashClock
