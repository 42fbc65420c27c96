/*
 * Keeps one optional moment in a function-local static; setFixed replaces it, and now reads it
 * before turning to the system clock.
 */
#include "core/time/clock.h"

namespace {

std::optional<QDateTime>& fixedMoment() {
    static std::optional<QDateTime> moment;
    return moment;
}

}  // namespace

namespace Clock {

QDateTime now() {
    if (const std::optional<QDateTime>& fixed = fixedMoment()) return fixed->toLocalTime();
    return QDateTime::currentDateTime();
}

void setFixed(std::optional<QDateTime> moment) {
    fixedMoment() = std::move(moment);
}

}  // namespace Clock
