#pragma once
// The date macros of the filter language (@now, @todayStart, ..., @year), all in UTC.

#include "storage/sql.h"

#include <chrono>
#include <optional>
#include <string_view>

namespace zano::filter {

// Dates come as text in the record date layout "YYYY-MM-DD HH:MM:SS.mmmZ", date parts as integers
// (@weekday: 0 = Sunday). nullopt when `name` is not a macro.
std::optional<storage::SqlValue> dateMacroValue(std::string_view name,
                                                std::chrono::system_clock::time_point now);

}  // namespace zano::filter
