/*
 * Turns moments into local time text without a zone offset, so whoever reads the text must already
 * know the zone.
 */
#include "core/services/pocketbase_service.h"

namespace {

const QString kLocalFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

}  // namespace

QString PocketBaseService::localDateTimeText(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(moment.time_since_epoch());
    // Rounds down, so the remainder stays within 0 to 999 before 1970 too: -1 µs becomes -1 ms
    // plus 999 µs.
    const auto milliseconds = floor<std::chrono::milliseconds>(sinceEpoch);
    const qint64 microsecondsPart = (sinceEpoch - duration_cast<microseconds>(milliseconds)).count();
    QString text = QDateTime::fromMSecsSinceEpoch(milliseconds.count(), Qt::LocalTime).toString(kLocalFormat);
    // Padded to three digits to continue the milliseconds: .123 and 7 µs give .123007.
    if (microsecondsPart != 0) text += QStringLiteral("%1").arg(microsecondsPart, 3, 10, QLatin1Char('0'));
    return text;
}

QString PocketBaseService::localDateTimeText(const QDateTime& moment) {
    return moment.toLocalTime().toString(kLocalFormat);
}

QString PocketBaseService::localDateTimeText() {
    return localDateTimeText(std::chrono::system_clock::now());
}
