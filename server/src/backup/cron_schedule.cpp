/*
 * Turns a cron expression into one bit set per field and tests UTC times against them. parse()
 * expands a macro, splits the text into five fields and has parseField fill each set. matches()
 * then only looks up bits, and lastDue() finds an earlier run by calling it minute by minute.
 */
#include "backup/cron_schedule.h"

#include <ctime>
#include <map>
#include <sstream>
#include <vector>

namespace zano::backup {

namespace {

std::optional<int> number(const std::string& text) {
    // Digits only, so signs and blanks fail, and at most four of them, so stoi cannot overflow.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

// Sets the values one field allows; false when the field is malformed or out of [low, high].
template <std::size_t N>
bool parseField(const std::string& field, int low, int high, std::bitset<N>& out, bool& any) {
    any = field == "*";
    std::stringstream items(field);
    std::string item;
    bool seen = false;
    while (std::getline(items, item, ',')) {
        seen = true;
        int step = 1;
        if (const auto slash = item.find('/'); slash != std::string::npos) {
            const auto s = number(item.substr(slash + 1));
            if (!s || *s == 0) return false;
            step = *s;
            item = item.substr(0, slash);
        }
        int first = low;
        int last = high;
        if (item != "*") {
            const auto dash = item.find('-');
            const auto a = number(item.substr(0, dash));
            const auto b = dash == std::string::npos ? a : number(item.substr(dash + 1));
            if (!a || !b || *a > *b) return false;
            first = *a;
            // A single value with a step runs to the end of the range: "5/15" in the minutes gives
            // 5, 20, 35 and 50, while "5" gives 5 alone.
            last = (dash == std::string::npos && step > 1) ? high : *b;
        }
        if (first < low || last > high) return false;
        // The modulo matters only for weekdays, where 7 becomes 0; the other sets are larger than
        // their highest value.
        for (int v = first; v <= last; v += step) out.set(static_cast<std::size_t>(v % static_cast<int>(N)));
    }
    // getline yields no empty item after a final comma, so "1,2," has to be caught here; "1,,2"
    // already failed in number().
    return seen && field.back() != ',';
}

}  // namespace

std::optional<CronSchedule> CronSchedule::parse(const std::string& expression) {
    static const std::map<std::string, std::string> macros = {
        {"@yearly", "0 0 1 1 *"}, {"@annually", "0 0 1 1 *"}, {"@monthly", "0 0 1 * *"},
        {"@weekly", "0 0 * * 0"}, {"@daily", "0 0 * * *"},    {"@midnight", "0 0 * * *"},
        {"@hourly", "0 * * * *"},
    };
    const auto macro = macros.find(expression);
    std::stringstream in(macro == macros.end() ? expression : macro->second);
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    if (fields.size() != 5) return std::nullopt;

    CronSchedule s;
    bool ignored = false;
    if (!parseField(fields[0], 0, 59, s.m_minutes, ignored) ||
        !parseField(fields[1], 0, 23, s.m_hours, ignored) ||
        !parseField(fields[2], 1, 31, s.m_days, s.m_anyDay) ||
        !parseField(fields[3], 1, 12, s.m_months, ignored) ||
        !parseField(fields[4], 0, 7, s.m_weekdays, s.m_anyWeekday))  // 7 is Sunday too (7 % 7 == 0)
        return std::nullopt;
    return s;
}

bool CronSchedule::matches(std::chrono::system_clock::time_point when) const {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm t{};
    ::gmtime_r(&seconds, &t);
    if (!m_minutes[static_cast<std::size_t>(t.tm_min)] || !m_hours[static_cast<std::size_t>(t.tm_hour)] ||
        !m_months[static_cast<std::size_t>(t.tm_mon + 1)])
        return false;
    const bool day = m_days[static_cast<std::size_t>(t.tm_mday)];
    const bool weekday = m_weekdays[static_cast<std::size_t>(t.tm_wday)];
    // As in cron: when both day fields are restricted, either one matching is enough.
    if (!m_anyDay && !m_anyWeekday) return day || weekday;
    // A field given as "*" has all its bits set, so the other one decides.
    return day && weekday;
}

std::optional<std::chrono::system_clock::time_point> CronSchedule::lastDue(
    std::chrono::system_clock::time_point when, std::chrono::minutes horizon) const {
    auto minute = std::chrono::floor<std::chrono::minutes>(when);
    // Starts with the minute of `when` itself and includes the horizon: eight days take up to
    // 11521 checks.
    for (std::chrono::minutes back{0}; back <= horizon; ++back) {
        if (matches(minute - back)) return minute - back;
    }
    return std::nullopt;
}

}  // namespace zano::backup
