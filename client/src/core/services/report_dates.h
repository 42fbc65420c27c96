#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// Date rules of the reports. The server keeps `created` as UTC text in its own layout
// ("2026-03-05 14:07:31.512Z") and compares dates as text, so a bound must be written in that same
// layout: a "T" between date and time would sort after every time of its day.
namespace ReportDates {

// A moment as the server writes its dates: UTC, "yyyy-MM-dd HH:mm:ss.zzzZ".
QString serverDateText(const QDateTime& moment);

// From the start (included) to the end (excluded), both in the server's layout.
struct Range {
    QString start;
    QString end;
};

// When a sale was made: its `sold_at` where it has one (a sale sent later than it was made), else
// the server's `created`. Both in the server's layout.
QString saleMoment(const QString& soldAt, const QString& created);

// Whether a server date text lies in the range, compared as text as the server compares it.
bool contains(const Range& range, const QString& created);

// Local midnight at the start of `day` to local midnight at the start of the next day.
Range dayRange(QDate day);
// Local midnight at the start of `first` to local midnight after `last`.
Range daysRange(QDate first, QDate last);
// Local midnight on the first of the month to local midnight on the first of the next month;
// month 13 counts as January of the next year.
Range monthRange(int year, int month);

// A server date text (its own layout, or ISO-8601 with "T"; no zone means UTC) as a moment; an
// invalid one when it cannot be read.
QDateTime parseServerDate(const QString& text);
// The local calendar day of a server date text as "yyyy-MM-dd"; empty when it cannot be read.
QString localDayKey(const QString& created);

// "Mar 5, 2026 2:07 PM": a moment in local time, as the reports show it.
QString shortDateTime(const QDateTime& moment);

}  // namespace ReportDates
