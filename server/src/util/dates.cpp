/*
 * Converts between clock time points and the text form of record dates. Parsing walks the text
 * with one shared position: each helper reads its piece and moves the position on, and
 * parseRecordDate() accepts the result only if the whole text was used up. Date, clock and zone
 * are then combined into seconds since the epoch and checked against the clock's range before
 * conversion. Formatting goes the other way, splitting a time point into days and time of day.
 */
#include "util/dates.h"

#include <cstdint>
#include <cstdio>

namespace zano::util {
namespace {

using namespace std::chrono;

// Reads exactly `count` decimal digits at `pos`, advancing it.
std::optional<int> readDigits(std::string_view text, std::size_t& pos, std::size_t count) {
    // The subtraction is unsigned, so pos must not be past the end of the text. On failure pos
    // stays where it was.
    if (text.size() - pos < count) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    pos += count;
    return value;
}

bool consume(std::string_view text, std::size_t& pos, char expected) {
    if (pos < text.size() && text[pos] == expected) {
        ++pos;
        return true;
    }
    return false;
}

struct Clock {
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::int64_t nanos = 0;
};

std::optional<Clock> readClock(std::string_view text, std::size_t& pos) {
    Clock clock;
    const auto hour = readDigits(text, pos, 2);
    if (!hour || !consume(text, pos, ':')) {
        return std::nullopt;
    }
    const auto minute = readDigits(text, pos, 2);
    if (!minute || !consume(text, pos, ':')) {
        return std::nullopt;
    }
    const auto second = readDigits(text, pos, 2);
    // Seconds are mandatory, and 60 is refused, so a leap second does not parse.
    if (!second || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    clock.hour = *hour;
    clock.minute = *minute;
    clock.second = *second;
    if (consume(text, pos, '.')) {
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Only nine digits enter the value, which keeps it below one second however long the
            // input is. Counting continues so that a tenth digit is noticed and refused below.
            if (digits < 9) {
                clock.nanos = clock.nanos * 10 + (text[pos] - '0');
            }
            ++digits;
            ++pos;
        }
        if (digits == 0 || digits > 9) {
            return std::nullopt;
        }
        // Scales the fraction to nanoseconds: ".5" has one digit, so 5 is multiplied by ten eight
        // times and becomes 500000000.
        for (std::size_t i = digits; i < 9; ++i) {
            clock.nanos *= 10;
        }
    }
    return clock;
}

// The zone designator, as seconds east of UTC; nullopt when malformed. No designator means UTC.
std::optional<int> readZoneOffset(std::string_view text, std::size_t& pos) {
    if (pos == text.size()) {
        return 0;
    }
    if (consume(text, pos, 'Z') || consume(text, pos, 'z')) {
        return 0;
    }
    const char sign = text[pos];
    if (sign != '+' && sign != '-') {
        return std::nullopt;
    }
    ++pos;
    const auto hours = readDigits(text, pos, 2);
    // The result is ignored because the colon is optional: "+05:30" and "+0530" both give 5 * 3600
    // + 30 * 60 = 19800.
    consume(text, pos, ':');
    const auto minutes = readDigits(text, pos, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59) {
        return std::nullopt;
    }
    const int offset = *hours * 3600 + *minutes * 60;
    return sign == '+' ? offset : -offset;
}

}  // namespace

std::string formatRecordDate(system_clock::time_point time) {
    // floor rounds towards the past also before 1970, where a plain cast would round towards zero.
    // Half a millisecond before the epoch becomes -1 ms, midnight falls on the previous day, and
    // the text reads 1969-12-31 23:59:59.999Z. The time of day is therefore never negative.
    const auto millisSinceEpoch = floor<milliseconds>(time).time_since_epoch();
    const auto midnight = floor<days>(sys_time<milliseconds>(millisSinceEpoch));
    const year_month_day date{midnight};
    const hh_mm_ss clock{millisSinceEpoch - midnight.time_since_epoch()};

    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d.%03dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()),
                  int(clock.subseconds().count()));
    return buffer;
}

std::string nowRecordDate() {
    return formatRecordDate(system_clock::now());
}

std::optional<system_clock::time_point> parseRecordDate(std::string_view text) {
    std::size_t pos = 0;
    const auto yearValue = readDigits(text, pos, 4);
    if (!yearValue || !consume(text, pos, '-')) {
        return std::nullopt;
    }
    const auto monthValue = readDigits(text, pos, 2);
    if (!monthValue || !consume(text, pos, '-')) {
        return std::nullopt;
    }
    const auto dayValue = readDigits(text, pos, 2);
    if (!dayValue) {
        return std::nullopt;
    }
    const year_month_day date{year{*yearValue}, month{unsigned(*monthValue)}, day{unsigned(*dayValue)}};
    // The digits alone allow month 13 or 30 February; ok() refuses them before sys_days is
    // computed from the date.
    if (!date.ok()) {
        return std::nullopt;
    }

    // These zeros stand for midnight UTC when the text ends after the date.
    Clock clock;
    int offsetSeconds = 0;
    if (pos < text.size()) {
        if (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ') {
            return std::nullopt;
        }
        ++pos;
        const auto parsedClock = readClock(text, pos);
        if (!parsedClock) {
            return std::nullopt;
        }
        clock = *parsedClock;
        const auto offset = readZoneOffset(text, pos);
        // Anything left after the zone makes the whole text invalid.
        if (!offset || pos != text.size()) {
            return std::nullopt;
        }
        // Seconds east of UTC, so they are subtracted below: 2024-07-01T01:02:03+02:00 is 3723 -
        // 7200 = -3477 seconds from midnight, which is 23:02:03 UTC on 30 June.
        offsetSeconds = *offset;
    }

    // Work in whole seconds first so that years far outside the clock's range cannot overflow.
    const std::int64_t epochSeconds = std::int64_t{sys_days{date}.time_since_epoch().count()} * 86400 +
                                      clock.hour * 3600 + clock.minute * 60 + clock.second - offsetSeconds;
    using Duration = system_clock::duration;
    // One second is held back so that adding the fraction, always less than a second, cannot pass
    // the clock's maximum.
    const auto limit = duration_cast<seconds>(Duration::max()).count() - 1;
    if (epochSeconds > limit || epochSeconds < -limit) {
        return std::nullopt;
    }
    return system_clock::time_point{duration_cast<Duration>(seconds{epochSeconds}) +
                                    duration_cast<Duration>(nanoseconds{clock.nanos})};
}

}  // namespace zano::util
