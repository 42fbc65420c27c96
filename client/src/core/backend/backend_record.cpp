/*
 * Splits a record's JSON object into six named properties and the remaining fields, reads both by
 * name with lenient conversions, and writes the whole back as JSON. fromJson and set keep the six
 * names out of m_data, and toJsonText relies on that: a name held in both places would be written
 * twice. The typed getters go through value(), so properties and fields read alike. toJson returns
 * an object, which Qt sorts by key, so toJsonText puts its text together by hand to keep the
 * properties in a fixed order.
 */
#include "core/backend/backend_record.h"

#include <QJsonDocument>
#include <QLocale>
#include <QMetaType>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kId = QStringLiteral("id");
const QString kCollectionId = QStringLiteral("collectionId");
const QString kCollectionName = QStringLiteral("collectionName");
const QString kCreated = QStringLiteral("created");
const QString kUpdated = QStringLiteral("updated");
const QString kExpand = QStringLiteral("expand");

// Qt stores whole numbers apart from doubles, and the variant's type tells which one this is. Read
// as an integer, 9007199254740993 (2^53 + 1) stays exact; as a double it would end in 2.
bool isWholeNumber(const QJsonValue& value) {
    return value.toVariant().typeId() == QMetaType::LongLong;
}

// Casting a double outside the range of qint64 is undefined, so both ends are clamped first. 2^63
// is one past the greatest qint64, hence >=, while -2^63 is exactly the least and may be cast,
// hence <. So -2.7 gives -2, 1e30 the greatest qint64 and NaN 0.
qint64 cutToWhole(double number) {
    if (std::isnan(number)) return 0;
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (number >= kLimit) return std::numeric_limits<qint64>::max();
    if (number < -kLimit) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(number));
}

// One JSON value as text; QJsonDocument only writes objects and arrays, so the value is wrapped.
QByteArray jsonValueText(const QJsonValue& value) {
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts off the array's brackets: [5] becomes 5. This counts on the compact form, which puts no
    // spaces or line breaks around them.
    return wrapped.mid(1, wrapped.size() - 2);
}

// A text value as JSON; ids and times, plain printable ASCII, skip the general writer.
QByteArray stringText(const QString& text) {
    const bool plain = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\';
    });
    // For these characters the JSON text is the text itself in quotes, one byte each. "Café" fails
    // the test and goes through the writer; an empty text passes and gives "".
    return plain ? '"' + text.toLatin1() + '"' : jsonValueText(text);
}

// Passes each expanded object through BackendRecord, so nested records get the fixed member order
// too; this function and toJsonText call each other down the levels of `expand`. An object without
// an id is still written with all the properties, as empty texts. Null and other plain values are
// written as they are.
QByteArray expansionText(const QJsonValue& value) {
    if (value.isObject()) return BackendRecord::fromJson(value.toObject()).toJsonText();
    if (value.isArray()) {
        QByteArrayList parts;
        for (const QJsonValue& element : value.toArray()) parts << expansionText(element);
        return '[' + parts.join(',') + ']';
    }
    return jsonValueText(value);
}

}  // namespace

BackendRecord BackendRecord::fromJson(const QJsonObject& json) {
    BackendRecord record;
    // A property of the wrong type reads as empty, and its original value is not kept: a numeric
    // `id` gives "" here and is removed from the fields below.
    record.m_id = json.value(kId).toString();
    record.m_collectionId = json.value(kCollectionId).toString();
    record.m_collectionName = json.value(kCollectionName).toString();
    record.m_created = json.value(kCreated).toString();
    record.m_updated = json.value(kUpdated).toString();
    record.m_expand = json.value(kExpand).toObject();
    // The object less the properties: one copy and a few removals, far cheaper than inserting
    // every field into a new object (a page of items is thousands of records).
    record.m_data = json;
    for (const QString& name : {kId, kCollectionId, kCollectionName, kCreated, kUpdated, kExpand})
        record.m_data.remove(name);
    return record;
}

// The properties are answered first and are never undefined: an absent one reads as an empty text
// or object, so has("created") is true even for a record without it.
QJsonValue BackendRecord::value(const QString& field) const {
    if (field == kId) return m_id;
    if (field == kCollectionId) return m_collectionId;
    if (field == kCollectionName) return m_collectionName;
    if (field == kCreated) return m_created;
    if (field == kUpdated) return m_updated;
    if (field == kExpand) return m_expand;
    return m_data.value(field);
}

QString BackendRecord::getString(const QString& field) const {
    const QJsonValue v = value(field);
    switch (v.type()) {
        case QJsonValue::String:
            return v.toString();
        case QJsonValue::Double:
            if (isWholeNumber(v)) return QString::number(v.toInteger());
            return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        case QJsonValue::Bool:
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Object:
        case QJsonValue::Array:
            return QString::fromUtf8(jsonValueText(v));
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            break;
    }
    return {};
}

qint64 BackendRecord::getInt(const QString& field) const {
    const QJsonValue v = value(field);
    if (v.isDouble()) return isWholeNumber(v) ? v.toInteger() : cutToWhole(v.toDouble());
    if (v.isBool()) return v.toBool() ? 1 : 0;
    if (v.isString()) {
        bool ok = false;
        const QString text = v.toString().trimmed();
        // Tried as a whole number first, so long numbers keep every digit. Only what that refuses
        // goes through a double and is cut: "12.9" gives 12 and "1e3" gives 1000.
        const qint64 whole = text.toLongLong(&ok);
        if (ok) return whole;
        const double number = text.toDouble(&ok);
        return ok ? cutToWhole(number) : 0;
    }
    return 0;
}

double BackendRecord::getDouble(const QString& field) const {
    const QJsonValue v = value(field);
    if (v.isDouble()) return v.toDouble();
    if (v.isBool()) return v.toBool() ? 1.0 : 0.0;
    if (v.isString()) {
        bool ok = false;
        const double number = v.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(number) ? number : 0.0;
    }
    return 0.0;
}

bool BackendRecord::getBool(const QString& field) const {
    const QJsonValue v = value(field);
    if (v.isBool()) return v.toBool();
    if (v.isDouble()) return v.toDouble() != 0.0;
    if (v.isString()) {
        // Narrower than for numbers: the text " TRUE " is true, but "2" and "yes" are false, while
        // the number 2 is true.
        const QString text = v.toString().trimmed().toLower();
        return text == QLatin1String("true") || text == QLatin1String("1");
    }
    return false;
}

QJsonArray BackendRecord::getList(const QString& field) const {
    return value(field).toArray();
}

QJsonObject BackendRecord::getMap(const QString& field) const {
    return value(field).toObject();
}

// Keeps the split fromJson makes, so a property's name never lands in m_data. A value of the wrong
// type empties the property: set("id", 5) leaves the id "". An undefined value removes a field, as
// QJsonObject's insert does.
void BackendRecord::set(const QString& field, const QJsonValue& value) {
    if (field == kId)
        m_id = value.toString();
    else if (field == kCollectionId)
        m_collectionId = value.toString();
    else if (field == kCollectionName)
        m_collectionName = value.toString();
    else if (field == kCreated)
        m_created = value.toString();
    else if (field == kUpdated)
        m_updated = value.toString();
    else if (field == kExpand)
        m_expand = value.toObject();
    else
        m_data.insert(field, value);
}

QJsonObject BackendRecord::toJson() const {
    QJsonObject json = m_data;
    json.insert(kId, m_id);
    json.insert(kCollectionId, m_collectionId);
    json.insert(kCollectionName, m_collectionName);
    json.insert(kCreated, m_created);
    json.insert(kUpdated, m_updated);
    // Unlike toJsonText, leaves out an empty `expand`; fromJson reads a missing one as empty, so a
    // record survives the round trip unchanged.
    if (!m_expand.isEmpty()) json.insert(kExpand, m_expand);
    return json;
}

QByteArray BackendRecord::toJsonText() const {
    QByteArray text = "{\"id\":" + stringText(m_id);
    text += ",\"created\":" + stringText(m_created);
    text += ",\"updated\":" + stringText(m_updated);
    text += ",\"collectionId\":" + stringText(m_collectionId);
    text += ",\"collectionName\":" + stringText(m_collectionName);
    QByteArrayList expansions;
    // The relation's name goes through the JSON writer as well, so a quote in it is escaped.
    for (auto it = m_expand.begin(); it != m_expand.end(); ++it)
        expansions << jsonValueText(it.key()) + ':' + expansionText(it.value());
    text += ",\"expand\":{" + expansions.join(',') + '}';
    // Without fields the comma has to be left out too, or the text would end in ",}" and not be
    // valid JSON.
    if (!m_data.isEmpty()) {
        // The fields in one pass of the writer, in name order as the server sends them (and as
        // QJsonObject keeps them): the same text as writing them one by one, at a fraction of the cost.
        const QByteArray fields = QJsonDocument(m_data).toJson(QJsonDocument::Compact);
        text += ',';
        // Drops the outer braces, so {"a":1,"b":2} adds its members to the object already open.
        text += QByteArrayView(fields).sliced(1, fields.size() - 2);
    }
    text += '}';
    return text;
}
