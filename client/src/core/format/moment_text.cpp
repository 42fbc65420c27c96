/*
 * Formats moments in local time with a fixed English locale; stored texts are first normalised to
 * ISO form, then parsed.
 */
#include "core/format/moment_text.h"

#include <QLocale>
#include <QRegularExpression>

namespace MomentText {

namespace {

QLocale english() {
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

}  // namespace

QString of(const QDateTime& moment) {
    return english().toString(moment.toLocalTime(), QStringLiteral("MMM d, yyyy h:mm AP"));
}

std::optional<QString> ofStored(const QString& stored) {
    // Dates are written with milliseconds and sometimes microseconds; Qt reads up to milliseconds.
    static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
    QString text = stored.trimmed();
    // Example: "2026-03-05 11:07:31.123456Z" becomes "2026-03-05 11:07:31.123Z"; digits past the
    // third are cut, not rounded.
    text.replace(fraction, QStringLiteral("\\1"));
    // The text is already trimmed, so the space replaced is the one between date and time.
    text.replace(QLatin1Char(' '), QLatin1Char('T'));
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid()) return std::nullopt;
    return of(moment);
}

QString month(const QDate& day) {
    return english().toString(day, QStringLiteral("MMMM yyyy"));
}

}  // namespace MomentText
