#pragma once

#include <cstdint>

/** Local time for the crash handler, without localtime: the C library's time-zone functions take
    locks and allocate, so a crash inside them (or inside malloc) would hang the handler. The offset
    from UTC now, and the moments within the next 400 days at which it changes (summer time), are
    read at install time with the C library's rules; the handler only looks them up and adds.
*/
namespace CrashClock
{
/** A moment in UTC. */
struct Instant
{
    std::int64_t seconds = 0; // since 1970-01-01T00:00:00Z
    int milliseconds = 0;
};

/** A moment as the local calendar and clock show it. */
struct LocalTime
{
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    int utcOffsetSeconds = 0;
};

/** Reads the time zone's offset and its changes over the 400 days from now. A later call builds the
    table again only when the one in use is more than 200 days old. Not for a signal handler: it
    calls localtime_r. Safe to call from several threads (the caller serialises).
*/
void prepare();

/** The same for a table that starts at the given moment instead of now (for tests). */
void prepareFrom (std::int64_t seconds);

bool isPrepared();

/** The current time (clock_gettime). Async-signal-safe. */
Instant now();

/** The local calendar time for the instant, by the prepared table (UTC if nothing was prepared).
    Async-signal-safe.
*/
LocalTime toLocal (Instant instant);

/** "YYYY-MM-DD_HHMMSS" and a terminating zero: the crash files' stamp. Async-signal-safe. */
constexpr int stampLength = 17;
void formatStamp (const LocalTime& time, char (&text)[stampLength + 1]);

/** ISO 8601 with dividers and milliseconds, always with a decimal point, then "Z" for a zero offset
    or the offset as "+HH:MM" / "-HH:MM": "2024-03-31T02:15:07.250+02:00". Returns the length
    written (at most 29) plus a terminating zero. Async-signal-safe.
*/
constexpr int iso8601MaxLength = 29;
int formatIso8601 (const LocalTime& time, char (&text)[iso8601MaxLength + 1]);
} // namespace CrashClock
