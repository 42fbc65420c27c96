// Automatic backups: the cron schedule, rotation keeping exactly the newest N automatic backups, and
// copies to a second folder retried after a failure.

#include "backup/backup_names.h"
#include "backup/backup_service.h"
#include "backup/cron_schedule.h"
#include "storage/database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace zano;
using namespace std::chrono_literals;

// timegm reads the fields as UTC, so the instants are the same whatever time zone the machine is
// set to. std::tm counts years from 1900 and months from 0: utc(2026, 12, ...) stores 126 and 11.
// The seconds stay 0 from the value-initialisation.
std::chrono::system_clock::time_point utc(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return std::chrono::system_clock::from_time_t(::timegm(&t));
}

TEST(CronSchedule, MatchesLikeCron) {
    struct Case {
        std::string expression;
        std::chrono::system_clock::time_point when;
        bool matches;
    };
    // 2026-12-15 is a Tuesday.
    const std::vector<Case> cases = {
        {"@daily", utc(2026, 12, 15, 0, 0), true},
        {"@daily", utc(2026, 12, 15, 0, 1), false},
        {"30 2 * * *", utc(2026, 12, 15, 2, 30), true},
        {"*/15 * * * *", utc(2026, 12, 15, 7, 45), true},
        {"*/15 * * * *", utc(2026, 12, 15, 7, 44), false},
        {"0 9-17 * * 1-5", utc(2026, 12, 15, 17, 0), true},
        {"0 9-17 * * 1-5", utc(2026, 12, 19, 12, 0), false},  // Saturday
        {"0 0 * * 7", utc(2026, 12, 20, 0, 0), true},         // 7 is Sunday
        {"0 0 1 * 2", utc(2026, 12, 15, 0, 0), true},         // either day field matching suffices
        {"0 0 1,15 6 *", utc(2026, 12, 15, 0, 0), false},
    };
    for (const auto& c : cases) {
        const auto schedule = backup::CronSchedule::parse(c.expression);
        ASSERT_TRUE(schedule) << c.expression;
        EXPECT_EQ(schedule->matches(c.when), c.matches) << c.expression;
    }
    // The refused forms include a missing field, a minute of 60, an hour of 24, a step of 0, a
    // range that runs backwards, a letter, a list with nothing after its comma and an unknown @
    // name.
    for (const std::string bad : {"", "* * * *", "60 * * * *", "* 24 * * *", "*/0 * * * *", "5-1 * * * *",
                                  "a * * * *", "1, * * * *", "@often"})
        EXPECT_FALSE(backup::CronSchedule::parse(bad)) << bad;
}

class Schedule : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in this string itself, so the string must be
        // writable and root can be set only after the call.
        std::string pattern = (fs::temp_directory_path() / "zano-schedule-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        root = pattern;
        paths = storage::DataPaths{root};
        std::ofstream(paths.signingKey()) << std::string(50, 's');
        db = std::make_unique<storage::Database>(paths.database().string());
        db->write([](storage::Connection& c) { c.exec("CREATE TABLE t (x)"); });
        service = std::make_unique<backup::BackupService>(*db, paths);
    }
    void TearDown() override {
        // The service was built on *db, so it goes before the database, and the folder is removed
        // last, once both are gone.
        service.reset();
        db.reset();
        fs::remove_all(root);
    }

    // Lists bare file names, one level deep. directory_iterator throws if the folder does not
    // exist, so a missing copies folder fails the test as well.
    std::set<std::string> names(const fs::path& folder) const {
        std::set<std::string> found;
        for (const auto& e : fs::directory_iterator(folder)) found.insert(e.path().filename().string());
        return found;
    }

    fs::path root;
    storage::DataPaths paths;
    std::unique_ptr<storage::Database> db;
    std::unique_ptr<backup::BackupService> service;
};

TEST_F(Schedule, RotationKeepsExactlyTheNewestAutomaticBackups) {
    service->create("manual.zip");
    service->setSchedule({backup::CronSchedule::parse("* * * * *"), 3, {}});
    const auto start = utc(2026, 12, 15, 10, 0);
    // Due every minute, so 10:00 to 10:05 make six backups; with 3 kept, those of 10:03, 10:04 and
    // 10:05 remain. manual.zip is not an automatic backup: it neither counts towards the 3 nor is
    // removed.
    for (int i = 0; i < 6; ++i) service->runScheduled(start + std::chrono::minutes(i), false);

    std::set<std::string> expected = {"manual.zip"};
    for (int i = 3; i < 6; ++i) expected.insert(backup::automaticName(start + std::chrono::minutes(i)));
    EXPECT_EQ(names(paths.backups()), expected);
}

TEST_F(Schedule, ACopyThatFailsIsRetriedAndNeverStopsTheBackups) {
    const auto copies = root / "usb";
    std::ofstream(copies) << "a file where the folder should be";  // copying there fails
    service->setSchedule({backup::CronSchedule::parse("0 * * * *"), 2, copies});
    service->runScheduled(utc(2026, 12, 15, 10, 0), false);
    service->runScheduled(utc(2026, 12, 15, 10, 30), false);  // not due: only the copy is tried again
    const auto first = backup::automaticName(utc(2026, 12, 15, 10, 0));
    EXPECT_TRUE(fs::exists(paths.backups() / first));

    fs::remove(copies);  // the disk is back
    service->runScheduled(utc(2026, 12, 15, 11, 0), false);
    service->runScheduled(utc(2026, 12, 15, 12, 0), false);
    // 12:01 is not due under the hourly schedule, so no new backup is made. By now 10:00, 11:00
    // and 12:00 have been backed up, and keeping 2 drops the 10:00 one from both folders.
    service->runScheduled(utc(2026, 12, 15, 12, 1), false);  // copies the 12:00 one
    const std::set<std::string> kept = {backup::automaticName(utc(2026, 12, 15, 11, 0)),
                                        backup::automaticName(utc(2026, 12, 15, 12, 0))};
    EXPECT_EQ(names(copies), kept);
    EXPECT_EQ(names(paths.backups()), kept);
    // Masking with perms::all and comparing for equality demands exactly mode 0600 on the copies:
    // read and write for the owner, nothing for group or others.
    for (const auto& name : kept)
        EXPECT_EQ(fs::status(copies / name).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
