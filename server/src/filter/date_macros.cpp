/*
 * Computes the value of a date macro from one given instant. The instant is split once into a
 * calendar date and a time of day, and each macro then combines those parts, as formatted text or
 * as an integer.
 */
#include "filter/date_macros.h"

#include <cstdio>
#include <string>

namespace zano::filter {

namespace {

using namespace std::chrono;

// Zero-padded fields of fixed width make text comparison follow time order for four-digit years.
std::string formatDateTime(const year_month_day& date, milliseconds timeOfDay) {
    const hh_mm_ss<milliseconds> time{timeOfDay};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld.%03ldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long>(time.seconds().count()), static_cast<long>(time.subseconds().count()));
    return text;
}

constexpr milliseconds kStartOfDay{0};
// The last millisecond of a day: 86400000 - 1 = 86399999 ms, printed as 23:59:59.999.
constexpr milliseconds kEndOfDay = days{1} - milliseconds{1};

}  // namespace

std::optional<storage::SqlValue> dateMacroValue(std::string_view name, system_clock::time_point now) {
    // floor rounds towards the past even before 1970, so the time of day is never negative.
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const milliseconds timeOfDay = floor<milliseconds>(now - day);
    // The calendar supplies the month's length: February 2024 ends on the 29th, February 2023 on
    // the 28th.
    const year_month_day lastOfMonth{year_month_day_last{date.year(), month_day_last{date.month()}}};

    if (name == "@now") return formatDateTime(date, timeOfDay);
    if (name == "@todayStart") return formatDateTime(date, kStartOfDay);
    if (name == "@todayEnd") return formatDateTime(date, kEndOfDay);
    if (name == "@monthStart") return formatDateTime(date.year() / date.month() / 1, kStartOfDay);
    if (name == "@monthEnd") return formatDateTime(lastOfMonth, kEndOfDay);
    if (name == "@yearStart") return formatDateTime(date.year() / January / 1, kStartOfDay);
    if (name == "@yearEnd") return formatDateTime(date.year() / December / 31, kEndOfDay);

    // Parts are whole units, not rounded: 14:05:09.750 gives hour 14, minute 5 and second 9.
    const hh_mm_ss<milliseconds> time{timeOfDay};
    if (name == "@second") return std::int64_t{time.seconds().count()};
    if (name == "@minute") return std::int64_t{time.minutes().count()};
    if (name == "@hour") return std::int64_t{time.hours().count()};
    if (name == "@day") return std::int64_t{static_cast<unsigned>(date.day())};
    if (name == "@month") return std::int64_t{static_cast<unsigned>(date.month())};
    if (name == "@weekday") return std::int64_t{weekday{day}.c_encoding()};
    if (name == "@year") return std::int64_t{static_cast<int>(date.year())};
    return std::nullopt;
}

}  // namespace zano::filter
