#pragma once
// The record date format: "2024-07-01 01:02:03.456Z" (UTC, milliseconds, literal Z).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zano::util {

// "YYYY-MM-DD HH:MM:SS.mmmZ" in UTC; sub-millisecond precision is dropped (rounded down).
std::string formatRecordDate(std::chrono::system_clock::time_point time);

std::string nowRecordDate();

// Accepts the record layout and RFC 3339-like forms:
//   "2024-07-01 01:02:03.456Z", "2024-07-01T01:02:03Z", "2024-07-01T01:02:03.123456789+02:00",
//   a time without zone (read as UTC) and a bare date "2024-07-01" (midnight UTC).
// The separator may be 'T', 't' or a space; fractions may have 1 to 9 digits; zones are 'Z', 'z',
// "+hh:mm", "-hh:mm" or "+hhmm". Out-of-range fields and instants the clock cannot represent
// give nullopt.
std::optional<std::chrono::system_clock::time_point> parseRecordDate(std::string_view text);

}  // namespace zano::util
