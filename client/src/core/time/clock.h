#pragma once

#include <QDateTime>

#include <optional>

// The moment the application takes as "now" for dates it computes (today's and this month's
// bounds, the age of a submission). The system clock, unless a test fixes it: date rules can
// then be checked on any day, across a month's end or a year's.
namespace Clock {

// The current moment, in local time.
QDateTime now();

// From now on now() answers `moment` (in local time); none returns to the system clock.
void setFixed(std::optional<QDateTime> moment);

}  // namespace Clock
