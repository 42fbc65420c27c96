#include "models/item_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTime>

#include <cmath>
#include <limits>

namespace {

// Text readings. Both ignore surrounding blanks and accept plain ASCII notation only, so words such
// as "inf" or "nan" and locale forms such as "1,5" are not numbers.
std::optional<qint64> readWholeNumber(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 number = trimmed.toLongLong(&ok);
    if (!ok) return std::nullopt;  // out of range; the caller falls back to the decimal reading
    return number;
}

std::optional<double> readDecimalNumber(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch()) return std::nullopt;
    bool ok = false;
    // Qt reports an exponent beyond the double range as a failed conversion.
    const double number = trimmed.toDouble(&ok);
    if (!ok) return std::nullopt;
    return number;
}

// Drops the fraction toward zero; values beyond the 64-bit range saturate instead of overflowing.
qint64 cutToWholeNumber(double number) {
    if (std::isnan(number)) return 0;
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (number >= kLimit) return std::numeric_limits<qint64>::max();
    if (number < -kLimit) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(number));
}

// Whole numbers that arrive as JSON numbers are kept exactly, also beyond 2^53.
qint64 wholeFromJsonNumber(const QJsonValue& value) {
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong) return variant.toLongLong();
    return cutToWholeNumber(value.toDouble());
}

std::optional<qint64> readTextAsWholeNumber(const QString& text) {
    if (const std::optional<qint64> whole = readWholeNumber(text)) return whole;
    if (const std::optional<double> decimal = readDecimalNumber(text)) return cutToWholeNumber(*decimal);
    return std::nullopt;
}

// The text form of a present, non-null value: text as is, numbers as JSON writes them, true/false,
// and maps or lists as compact JSON.
QString textForm(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double: {
            const QVariant variant = value.toVariant();
            if (variant.typeId() == QMetaType::LongLong) return QString::number(variant.toLongLong());
            return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        }
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Object:
            return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            break;
    }
    return {};
}

// An ISO 8601 date, or date and time, in extended ("2024-03-05T14:30:00.250Z") or basic
// ("20240305T143000") form. A blank may replace the T. Without a zone the time is local; a Z (also
// lower case, as RFC 3339 permits) or an offset gives UTC. Impossible dates and times (February 30th,
// 25 o'clock) are not read.
std::optional<QDateTime> readIsoDateTime(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{4})-?([0-9]{2})-?([0-9]{2})"
                       "(?:[T ]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?"
                       "([Zz]|([+-])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;

    const auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    if (!date.isValid()) return std::nullopt;

    const int hour = number(4);
    const int minute = number(5);
    const int second = number(6);
    const int millisecond = match.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    // 24:00 is the end of the day, i.e. midnight of the next one.
    const bool endOfDay = hour == 24 && minute == 0 && second == 0 && millisecond == 0;
    const QTime time(endOfDay ? 0 : hour, minute, second, millisecond);
    if (!time.isValid()) return std::nullopt;
    const QDate day = endOfDay ? date.addDays(1) : date;

    if (match.captured(8).isEmpty()) return QDateTime(day, time);

    int offsetSeconds = 0;
    if (!match.captured(9).isEmpty()) {
        const int offsetHours = number(10);
        const int offsetMinutes = number(11);
        if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60;
        if (match.captured(9) == QLatin1String("-")) offsetSeconds = -offsetSeconds;
    }
    return QDateTime(day, time, Qt::UTC).addSecs(-offsetSeconds);
}

}  // namespace

ItemModel ItemModel::fromRecord(const QJsonObject& record) {
    ItemModel item;
    item.m_id = record.value(QLatin1String("id")).toString();
    item.m_name = _stringValue(record.value(QLatin1String("name")));
    item.m_price = _doubleValue(record.value(QLatin1String("price")));
    item.m_stockQty = _intValue(record.value(QLatin1String("stock_qty")));
    item.m_costPrice = _doubleValue(record.value(QLatin1String("cost_price")));
    item.m_barcode = _textOrNone(record.value(QLatin1String("barcode")));
    item.m_category = _stringValue(record.value(QLatin1String("category")));
    item.m_description = _textOrNone(record.value(QLatin1String("description")));
    item.m_customData = _parseCustomData(record.value(QLatin1String("custom_data")));
    item.m_itemType = _textOrNone(record.value(QLatin1String("item_type")));
    item.m_parentBottleId = _textOrNone(record.value(QLatin1String("parent_bottle_id")));
    item.m_shotsPerBottle = _intOrNull(record.value(QLatin1String("shots_per_bottle")));
    return item;
}

std::optional<QString> ItemModel::batchNumber() const {
    return _textOrNone(m_customData.value(QLatin1String("batch_number")));
}

std::optional<QString> ItemModel::productType() const {
    return _textOrNone(m_customData.value(QLatin1String("product_type")));
}

std::optional<QString> ItemModel::categoryType() const {
    return _textOrNone(m_customData.value(QLatin1String("category_type")));
}

std::optional<QString> ItemModel::plantType() const {
    return _textOrNone(m_customData.value(QLatin1String("plant_type")));
}

std::optional<QString> ItemModel::condition() const {
    return _textOrNone(m_customData.value(QLatin1String("condition")));
}

std::optional<QDateTime> ItemModel::expiryDate() const {
    // JSON has no date type: a stored expiry is always text (the item form writes "yyyy-MM-dd").
    const QJsonValue value = m_customData.value(QLatin1String("expiry_date"));
    if (!value.isString() || value.toString().isEmpty()) return std::nullopt;
    return readIsoDateTime(value.toString());
}

QString ItemModel::expiryStatus() const {
    return expiryStatus(QDate::currentDate());
}

QString ItemModel::expiryStatus(const QDate& today) const {
    const std::optional<QDateTime> expiry = expiryDate();
    if (!expiry) return kExpiryOk;
    // The calendar day as the value carries it: a UTC expiry keeps its UTC day.
    const QDate expiryDay = expiry->date();
    if (expiryDay < today) return kExpired;
    if (today.daysTo(expiryDay) <= 30) return kExpiringSoon;
    return kExpiryOk;
}

qint64 ItemModel::_intValue(const QJsonValue& value) {
    if (value.isDouble()) return wholeFromJsonNumber(value);
    if (value.isString()) return readTextAsWholeNumber(value.toString()).value_or(0);
    return 0;
}

std::optional<qint64> ItemModel::_intOrNull(const QJsonValue& value) {
    if (value.isDouble()) return wholeFromJsonNumber(value);
    if (value.isString()) return readTextAsWholeNumber(value.toString());
    return std::nullopt;
}

double ItemModel::_doubleValue(const QJsonValue& value) {
    if (value.isDouble()) return value.toDouble();
    if (value.isString()) return readDecimalNumber(value.toString()).value_or(0.0);
    return 0.0;
}

QString ItemModel::_stringValue(const QJsonValue& value) {
    return textForm(value);
}

QJsonObject ItemModel::_parseCustomData(const QJsonValue& value) {
    if (value.isObject()) return value.toObject();
    if (!value.isString() || value.toString().isEmpty()) return {};
    const QJsonDocument decoded = QJsonDocument::fromJson(value.toString().toUtf8());
    return decoded.isObject() ? decoded.object() : QJsonObject();
}

std::optional<QString> ItemModel::_textOrNone(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    return textForm(value);
}
