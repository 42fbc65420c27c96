#pragma once

#include <QJsonValue>
#include <QVariant>

// A stored value as JSON: numbers, texts, booleans and null as themselves, lists and byte lists
// as arrays, maps as objects (a non-text map key as its compact JSON text), date-times as
// ISO-8601 text with milliseconds ("Z" when UTC), big integers as their decimal text, and
// numbers that JSON cannot hold (NaN, infinities) as null.
QJsonValue valueToJson(const QVariant& value);

// The compact JSON text of any JSON value, scalars included.
QByteArray jsonText(const QJsonValue& value);
