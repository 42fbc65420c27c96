/*
 * Turns local calendar days and months into half-open ranges of server date text, and reads such
 * text back into moments. The range builders take local midnights and pass them through the one
 * UTC formatter, so a bound and a stored date share a layout and can be compared as text.
 */
#include "core/services/report_dates.h"

#include <QLocale>
#include <QTimeZone>

namespace ReportDates {

QString saleMoment(const QString& soldAt, const QString& created) {
    return soldAt.isEmpty() ? created : soldAt;
}

QString serverDateText(const QDateTime& moment) {
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char('Z');
}

Range dayRange(QDate day) {
    const QDateTime start(day, QTime(0, 0), Qt::LocalTime);
    // Found by calendar rather than as start plus 24 hours, so a day on which the clocks change is
    // still covered whole.
    const QDateTime end(day.addDays(1), QTime(0, 0), Qt::LocalTime);
    return {serverDateText(start), serverDateText(end)};
}

Range daysRange(QDate first, QDate last) {
    const QDateTime start(first, QTime(0, 0), Qt::LocalTime);
    const QDateTime end(last.addDays(1), QTime(0, 0), Qt::LocalTime);
    return {serverDateText(start), serverDateText(end)};
}

Range monthRange(int year, int month) {
    // Carries months past 12 into the year: 2026 and 13 give 2026 + 12 / 12 = 2027 and 12 % 12 + 1
    // = 1, January 2027.
    const QDate first(year + (month - 1) / 12, (month - 1) % 12 + 1, 1);
    const QDateTime start(first, QTime(0, 0), Qt::LocalTime);
    const QDateTime end(first.addMonths(1), QTime(0, 0), Qt::LocalTime);
    return {serverDateText(start), serverDateText(end)};
}

QDateTime parseServerDate(const QString& text) {
    QString iso = text.trimmed();
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' ')) iso[10] = QLatin1Char('T');
    QDateTime moment = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!moment.isValid()) return {};
    // Text without a zone parses as local time. Setting the zone keeps the clock reading, so 14:07
    // becomes 14:07 UTC instead of being shifted.
    if (moment.timeSpec() == Qt::LocalTime) moment.setTimeZone(QTimeZone::utc());
    return moment;
}

bool contains(const Range& range, const QString& created) {
    return created >= range.start && created < range.end;
}

QString localDayKey(const QString& created) {
    const QDateTime moment = parseServerDate(created);
    return moment.isValid() ? moment.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString shortDateTime(const QDateTime& moment) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(moment.toLocalTime(), QStringLiteral("MMM d, yyyy h:mm AP"));
}

}  // namespace ReportDates
