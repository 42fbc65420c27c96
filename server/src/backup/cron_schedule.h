#pragma once
// Five-field cron expressions ("minute hour day-of-month month day-of-week", UTC) and the
// macros @yearly, @monthly, @weekly, @daily, @midnight and @hourly.

#include <bitset>
#include <chrono>
#include <optional>
#include <string>

namespace zano::backup {

class CronSchedule {
public:
    // nullopt when the expression is malformed.
    static std::optional<CronSchedule> parse(const std::string& expression);

    bool matches(std::chrono::system_clock::time_point when) const;
    // The latest matching minute at or before `when`, looking back at most `horizon`.
    std::optional<std::chrono::system_clock::time_point> lastDue(std::chrono::system_clock::time_point when,
                                                                 std::chrono::minutes horizon) const;

private:
    std::bitset<60> m_minutes;
    std::bitset<24> m_hours;
    std::bitset<32> m_days;
    std::bitset<13> m_months;
    std::bitset<7> m_weekdays;
    bool m_anyDay = true;
    bool m_anyWeekday = true;
};

}  // namespace zano::backup
