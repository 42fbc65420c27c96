/*
 * Pins down the text form of record dates from both directions: time points are formatted and
 * compared with exact strings, and strings are parsed and compared with exact time points. The
 * parser is held to a wider set of spellings than the formatter produces, and to refusing
 * everything outside that set with an empty result. A last test joins the two and expects the same
 * instant back.
 */
#include "util/dates.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;
using zano::util::formatRecordDate;
using zano::util::nowRecordDate;
using zano::util::parseRecordDate;

// The sum is in nanoseconds, and the cast brings it to the clock's own tick, which may be coarser.
system_clock::time_point at(sys_days day, nanoseconds sinceMidnight = {}) {
    return system_clock::time_point{
        duration_cast<system_clock::duration>(day.time_since_epoch() + sinceMidnight)};
}

TEST(RecordDate, FormatsUtcWithMilliseconds) {
    struct Case {
        system_clock::time_point time;
        const char* expected;
    };
    // Finer digits are dropped, never rounded up: 999ms + 999us stays .999 instead of moving to
    // March. Before 1970 the count is negative, so the cut must go towards the past: the 1969 row
    // is -499.999999 ms, which gives .500, while cutting towards zero would give .501.
    const std::vector<Case> cases = {
        {at(2024y / July / 1, 1h + 2min + 3s + 456ms), "2024-07-01 01:02:03.456Z"},
        {at(1970y / January / 1), "1970-01-01 00:00:00.000Z"},
        {at(2024y / February / 29, 23h + 59min + 59s + 999ms + 999us), "2024-02-29 23:59:59.999Z"},
        {at(1969y / December / 31, 23h + 59min + 59s + 500ms + 1ns), "1969-12-31 23:59:59.500Z"},
        {at(1999y / December / 31, 7ms), "1999-12-31 00:00:00.007Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatRecordDate(c.time), c.expected);
    }
}

TEST(RecordDate, NowUsesTheRecordLayout) {
    const std::string now = nowRecordDate();
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}Z)"))) << now;
    const auto parsed = parseRecordDate(now);
    ASSERT_TRUE(parsed);
    EXPECT_LT(abs(*parsed - system_clock::now()), minutes(1));
}

TEST(RecordDate, ParsesRecordAndRfc3339Forms) {
    const auto base = at(2024y / July / 1, 1h + 2min + 3s);
    struct Case {
        const char* text;
        system_clock::time_point expected;
    };
    // An offset is subtracted to reach UTC: 03:32:03.250+0230 becomes 01:02:03.250, and
    // 21:02:03-04:00 on 30 June becomes 01:02:03 on 1 July. Text without a zone counts as UTC, and
    // a bare date as its midnight.
    const std::vector<Case> cases = {
        {"2024-07-01 01:02:03.456Z", base + 456ms},
        {"2024-07-01 01:02:03.000Z", base},
        {"2024-07-01T01:02:03Z", base},
        {"2024-07-01t01:02:03z", base},
        {"2024-07-01 01:02:03", base},
        {"2024-07-01T01:02:03.5Z", base + 500ms},
        {"2024-07-01T01:02:03.123456789Z", base + 123456789ns},
        {"2024-07-01T03:02:03+02:00", base},
        {"2024-07-01T03:32:03.250+0230", base + 250ms},
        {"2024-06-30T21:02:03-04:00", base},
        {"2024-07-01", at(2024y / July / 1)},
        {"2000-02-29T00:00:00Z", at(2000y / February / 29)},
        {"1960-01-01T00:00:00Z", at(1960y / January / 1)},
    };
    for (const auto& c : cases) {
        const auto parsed = parseRecordDate(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(RecordDate, RejectsMalformedOrImpossibleDates) {
    // Among the limits: a fraction needs one to nine digits, an offset needs minutes and hours
    // below 24, and second 60 is refused. With 64-bit nanoseconds the clock spans roughly the
    // years 1677 to 2262, which rules out the last two rows.
    for (const char* text : {
             "",
             "2024",
             "2024-07",
             "24-07-01",
             "2024-7-01",
             "2024-13-01",
             "2024-00-10",
             "2023-02-29",
             "2024-04-31",
             "2024-07-01T",
             "2024-07-01T24:00:00Z",
             "2024-07-01T12:60:00Z",
             "2024-07-01T12:00:60Z",
             "2024-07-01T12:00Z",
             "2024-07-01T12:00:00.Z",
             "2024-07-01T12:00:00.1234567890Z",
             "2024-07-01T12:00:00+24:00",
             "2024-07-01T12:00:00+02",
             "2024-07-01T12:00:00+02:0",
             "2024-07-01T12:00:00ZZ",
             "2024-07-01T12:00:00 Z",
             "2024-07-01 12:00:00.000Z trailing",
             "2024-07-01X12:00:00Z",
             " 2024-07-01",
             "2024-07-01T1a:00:00Z",
             "9999-12-31T23:59:59Z",  // beyond what the clock can hold
             "0001-01-01T00:00:00Z",
         }) {
        EXPECT_FALSE(parseRecordDate(text).has_value()) << text;
    }
}

TEST(RecordDate, FormatThenParseKeepsMilliseconds) {
    // The inputs are whole milliseconds, since anything finer would be lost in the text and break
    // the equality. The 2038 time lies just past the largest signed 32-bit count of seconds,
    // reached at 03:14:07.
    for (const auto& time : {at(2024y / July / 1, 1h + 2min + 3s + 456ms), at(1999y / January / 31, 999ms),
                             at(2038y / January / 19, 3h + 14min + 8s + 1ms)}) {
        const auto parsed = parseRecordDate(formatRecordDate(time));
        ASSERT_TRUE(parsed) << formatRecordDate(time);
        EXPECT_EQ(*parsed, time);
    }
}

}  // namespace
