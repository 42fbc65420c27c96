#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// The one way moments and months read on every screen: in the device's time zone, in English
// ("Mar 5, 2026 2:07 PM", "March 2026").
namespace MomentText {

QString of(const QDateTime& moment);
// A stored time: the server's layout ("2026-03-05 11:07:31.123Z", UTC), an ISO text with or without
// a zone (one without is local), with milliseconds or microseconds. None when it cannot be read.
std::optional<QString> ofStored(const QString& stored);
QString month(const QDate& day);

}  // namespace MomentText
