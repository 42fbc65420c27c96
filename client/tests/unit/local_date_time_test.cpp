/*
 * Checks the text PocketBaseService writes for a moment in time: local time without an offset, to
 * the millisecond, with three more digits when microseconds are present. init() sets the zone to
 * Nairobi, three hours ahead of UTC, before each test, so the expected texts do not depend on the
 * machine. A table covers time_point values; the remaining tests cover a QDateTime and the current
 * time.
 */
#include "core/services/pocketbase_service.h"

#include <QtTest>

#include <chrono>
#include <ctime>

using namespace std::chrono;

namespace {

// 2026-03-05T11:07:31Z
constexpr qint64 kEpochSeconds = 1772708851;

// Both parts are added before the cast to the clock's tick, so (-1, 500) is 999500 microseconds
// before 1970.
system_clock::time_point at(qint64 seconds, qint64 microsecondsPart) {
    return system_clock::time_point(
        duration_cast<system_clock::duration>(seconds * 1s + microseconds(microsecondsPart)));
}

void useTimeZone(const char* zone) {
    qputenv("TZ", zone);
    // Makes the C library read the changed TZ variable again.
    tzset();
}

}  // namespace

class LocalDateTimeTest : public QObject {
    Q_OBJECT

private slots:
    void init() { useTimeZone("Africa/Nairobi"); }
    void cleanupTestCase() { qunsetenv("TZ"); }
    void writesLocalTime_data();
    void writesLocalTime();
    void writesQDateTimeInLocalTime();
    void nowHasTheLocalForm();
};

void LocalDateTimeTest::writesLocalTime_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint64>("microsecondsPart");
    QTest::addColumn<QString>("expected");

    QTest::newRow("whole second: milliseconds always")
        << kEpochSeconds << qint64(0) << "2026-03-05T14:07:31.000";
    QTest::newRow("milliseconds only") << kEpochSeconds << qint64(512000) << "2026-03-05T14:07:31.512";
    QTest::newRow("microseconds appended") << kEpochSeconds << qint64(512250) << "2026-03-05T14:07:31.512250";
    QTest::newRow("microseconds below one millisecond")
        << kEpochSeconds << qint64(7) << "2026-03-05T14:07:31.000007";
    // 1772744400 is 21:00 UTC on 5 March, which is midnight in Nairobi.
    QTest::newRow("across local midnight")
        << qint64(1772744400) << qint64(999999) << "2026-03-06T00:00:00.999999";
    QTest::newRow("before 1970") << qint64(-1) << qint64(500) << "1970-01-01T02:59:59.000500";
}

void LocalDateTimeTest::writesLocalTime() {
    QFETCH(qint64, seconds);
    QFETCH(qint64, microsecondsPart);
    QFETCH(QString, expected);
    QCOMPARE(PocketBaseService::localDateTimeText(at(seconds, microsecondsPart)), expected);
}

void LocalDateTimeTest::writesQDateTimeInLocalTime() {
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(kEpochSeconds, Qt::UTC).addMSecs(45);
    QCOMPARE(PocketBaseService::localDateTimeText(utc), QStringLiteral("2026-03-05T14:07:31.045"));
}

void LocalDateTimeTest::nowHasTheLocalForm() {
    const QString text = PocketBaseService::localDateTimeText();
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)"));
    QVERIFY2(form.match(text).hasMatch(), qPrintable(text));
    // The first 23 characters end at the milliseconds, leaving out microseconds the format has no
    // place for.
    const QDateTime parsed = QDateTime::fromString(text.left(23), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    QVERIFY(qAbs(parsed.msecsTo(QDateTime::currentDateTime())) < 60000);
}

QTEST_GUILESS_MAIN(LocalDateTimeTest)
#include "local_date_time_test.moc"
