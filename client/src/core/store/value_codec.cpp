/*
 * Converts QVariant values to and from a tagged binary form: one type byte, then a payload whose
 * layout depends on it. encodeValue and decodeValue start the recursive encode and decode at depth
 * 0; elements of a mixed list and the keys and values of a map go one level deeper. Integers are
 * stored as doubles, so large ones can lose precision. Several C++ types share a type byte, so a
 * value may come back as a different type: a QVariantHash, for example, returns as a QVariantMap.
 */
#include "core/store/value_codec.h"

#include "core/store/box_error.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// Deeper nesting than this is refused, so a crafted file cannot exhaust the stack.
constexpr int kMaxDepth = 256;
// The length is stored in a single byte, and a leading minus counts towards it.
constexpr qsizetype kMaxBigIntegerDigits = 255;

// Compares the exact type without trying a conversion. It serves the types that have no constant
// in QMetaType's enum, such as QList<double> or BoxMap.
template <typename T>
bool holds(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<T>();
}

// Doubles read back as integers saturate instead of overflowing; NaN becomes 0.
qint64 toInteger(double value) {
    if (std::isnan(value)) return 0;
    // The limit is 2^63, which a double holds exactly, while the largest qint64, 2^63 - 1, would
    // round up to it. Hence >= here, but < below, where -2^63 itself still fits.
    if (value >= 9223372036854775808.0) return std::numeric_limits<qint64>::max();
    if (value < -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return qint64(value);
}

quint32 checkedCount(qsizetype count) {
    if (quint64(count) > std::numeric_limits<quint32>::max())
        throw BoxError(QStringLiteral("Cannot write a value with more than 4294967295 elements."));
    return quint32(count);
}

bool isIntegerType(int typeId) {
    switch (typeId) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return true;
        default:
            return false;
    }
}

// The unsigned 64-bit types take their own path because toLongLong cannot represent values from
// 2^63 up. Such values are written correctly but saturate when read: 2^63 comes back as
// 9223372036854775807.
double integerAsDouble(const QVariant& value) {
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong)
        return double(value.toULongLong());
    return double(value.toLongLong());
}

// The count is in UTF-8 bytes, not characters: "é" is written as the count 2 followed by two
// bytes.
void writeText(ByteWriter& writer, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    writer.writeUint32(checkedCount(utf8.size()));
    writer.writeBytes(utf8);
}

QString readText(ByteReader& reader) {
    const quint32 size = reader.readUint32();
    return QString::fromUtf8(reader.readBytes(qsizetype(size)));
}

// Writes the type byte, the element count and then the elements. Elements of the typed lists carry
// no type byte of their own; for ValueType::List the callback is encode, which adds one to each.
template <typename List, typename WriteOne>
void writeList(ByteWriter& writer, ValueType type, const List& list, WriteOne writeOne) {
    writer.writeUint8(quint8(type));
    writer.writeUint32(checkedCount(list.size()));
    for (const auto& element : list) writeOne(element);
}

void writeDateTime(ByteWriter& writer, const QDateTime& dateTime) {
    if (!dateTime.isValid()) throw BoxError(QStringLiteral("Cannot write an invalid date-time."));
    // Both layouts store the instant, not the wall-clock time. A local date-time read under
    // another system time zone is still the same instant but shows a different hour.
    const double milliseconds = double(dateTime.toMSecsSinceEpoch());
    if (dateTime.timeSpec() == Qt::LocalTime) {
        writer.writeUint8(quint8(ValueType::DateTime));
        writer.writeDouble(milliseconds);
        return;
    }
    // A fixed offset or a named zone cannot be stored; the instant is kept, in UTC.
    writer.writeUint8(quint8(ValueType::DateTimeWithZone));
    writer.writeDouble(milliseconds);
    // The flag that decode takes as UTC.
    writer.writeUint8(1);
}

void writeBigInteger(ByteWriter& writer, const BigInteger& number) {
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+$"));
    // What passes the pattern is ASCII, so the character count equals the byte count and the
    // Latin-1 conversion below loses nothing.
    if (number.digits.size() > kMaxBigIntegerDigits || !decimal.match(number.digits).hasMatch())
        throw BoxError(QStringLiteral("Cannot write big integer \"%1\": expected up to 255 characters of "
                                      "decimal digits with an optional leading minus.")
                           .arg(number.digits.left(40)));
    writer.writeUint8(quint8(ValueType::BigInteger));
    writer.writeUint8(quint8(number.digits.size()));
    writer.writeBytes(number.digits.toLatin1());
}

void encode(ByteWriter& writer, const QVariant& value, int depth);

// Lets the three map types share one layout: the caller's forEachEntry walks its own container and
// hands each pair to the callback it is given. `count` is written first, so it must equal the
// number of pairs passed, or the reader would lose its place.
void writeMapEntries(ByteWriter& writer, qsizetype count, auto&& forEachEntry, int depth) {
    writer.writeUint8(quint8(ValueType::Map));
    writer.writeUint32(checkedCount(count));
    forEachEntry([&](const QVariant& key, const QVariant& value) {
        encode(writer, key, depth + 1);
        encode(writer, value, depth + 1);
    });
}

void encode(ByteWriter& writer, const QVariant& value, int depth) {
    // The outermost value has depth 0, so depth 256 is still accepted and 257 is refused. decode
    // applies the same limit, so nesting accepted here can be read back.
    if (depth > kMaxDepth)
        throw BoxError(
            QStringLiteral("Cannot write a value nested more than %1 levels deep.").arg(kMaxDepth));
    const int typeId = value.typeId();
    // An empty QVariant and one holding nullptr are written alike; both are read back as nullptr.
    if (!value.isValid() || typeId == QMetaType::Nullptr) {
        writer.writeUint8(quint8(ValueType::Null));
    } else if (isIntegerType(typeId)) {
        writer.writeUint8(quint8(ValueType::Integer));
        // Exact up to 2^53 in magnitude. Beyond that, neighbours can merge: 9007199254740993 is
        // read back as 9007199254740992.
        writer.writeDouble(integerAsDouble(value));
    } else if (typeId == QMetaType::Double || typeId == QMetaType::Float) {
        writer.writeUint8(quint8(ValueType::Double));
        writer.writeDouble(value.toDouble());
    } else if (typeId == QMetaType::Bool) {
        writer.writeUint8(quint8(ValueType::Bool));
        writer.writeUint8(value.toBool() ? 1 : 0);
    } else if (typeId == QMetaType::QString) {
        writer.writeUint8(quint8(ValueType::Text));
        writeText(writer, value.toString());
    } else if (typeId == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        writer.writeUint8(quint8(ValueType::ByteList));
        writer.writeUint32(checkedCount(bytes.size()));
        writer.writeBytes(bytes);
    } else if (holds<QList<qint64>>(value)) {
        writeList(writer, ValueType::IntegerList, value.value<QList<qint64>>(),
                  [&](qint64 n) { writer.writeDouble(double(n)); });
    } else if (holds<QList<int>>(value)) {
        // Has the same layout as QList<qint64> and is read back as that type.
        writeList(writer, ValueType::IntegerList, value.value<QList<int>>(),
                  [&](int n) { writer.writeDouble(double(n)); });
    } else if (holds<QList<double>>(value)) {
        writeList(writer, ValueType::DoubleList, value.value<QList<double>>(),
                  [&](double n) { writer.writeDouble(n); });
    } else if (holds<QList<bool>>(value)) {
        writeList(writer, ValueType::BoolList, value.value<QList<bool>>(),
                  [&](bool b) { writer.writeUint8(b ? 1 : 0); });
    } else if (typeId == QMetaType::QStringList) {
        writeList(writer, ValueType::TextList, value.toStringList(),
                  [&](const QString& text) { writeText(writer, text); });
    } else if (typeId == QMetaType::QVariantList) {
        writeList(writer, ValueType::List, value.toList(),
                  [&](const QVariant& element) { encode(writer, element, depth + 1); });
    } else if (typeId == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        writeMapEntries(
            writer, map.size(),
            [&](auto write) {
                for (auto it = map.cbegin(); it != map.cend(); ++it) write(QVariant(it.key()), it.value());
            },
            depth);
    } else if (typeId == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        writeMapEntries(
            writer, hash.size(),
            [&](auto write) {
                for (auto it = hash.cbegin(); it != hash.cend(); ++it) write(QVariant(it.key()), it.value());
            },
            depth);
    } else if (holds<BoxMap>(value)) {
        // Unlike the two maps above, a BoxMap can have keys that are not text, so its keys go
        // through encode with their own types.
        const BoxMap map = value.value<BoxMap>();
        writeMapEntries(
            writer, map.entries.size(),
            [&](auto write) {
                for (const auto& [key, element] : map.entries) write(key, element);
            },
            depth);
    } else if (typeId == QMetaType::QDateTime) {
        writeDateTime(writer, value.toDateTime());
    } else if (holds<BigInteger>(value)) {
        writeBigInteger(writer, value.value<BigInteger>());
    } else if (typeId == QMetaType::QJsonValue || typeId == QMetaType::QJsonObject ||
               typeId == QMetaType::QJsonArray) {
        // JSON has no type byte of its own. The plain variant takes the place of the JSON value,
        // so the depth stays the same.
        encode(writer, value.toJsonValue().toVariant(), depth);
    } else if (typeId == QMetaType::QJsonDocument) {
        const QJsonDocument document = value.toJsonDocument();
        // A document that is not an array, an empty one included, is written as a map.
        encode(writer,
               document.isArray() ? QVariant(document.array().toVariantList())
                                  : QVariant(document.object().toVariantMap()),
               depth);
    } else {
        throw BoxError(
            QStringLiteral("Cannot write, unknown type: %1. Did you forget to register an adapter?")
                .arg(QString::fromLatin1(value.typeName())));
    }
}

// Every element of a list takes at least `minimumSize` bytes; checking the count against what
// is left stops a corrupt count from reserving gigabytes.
quint32 readCount(ByteReader& reader, int minimumSize) {
    const quint32 count = reader.readUint32();
    // Multiplied in 64 bits: a count of 536870912 times 8 would wrap to 0 in 32 bits and pass the
    // check.
    reader.require(qint64(count) * minimumSize);
    return count;
}

// `minimumSize` must not exceed the smallest encoding of one element, or valid lists would be
// refused: 8 for a double, 4 for the length of a text, 1 for a bool or a type byte.
template <typename T, typename ReadOne>
QList<T> readList(ByteReader& reader, int minimumSize, ReadOne readOne) {
    const quint32 count = readCount(reader, minimumSize);
    QList<T> list;
    list.reserve(count);
    for (quint32 i = 0; i < count; ++i) list.append(readOne());
    return list;
}

QDateTime readDateTime(ByteReader& reader, Qt::TimeSpec spec) {
    // Rounds to the earlier millisecond on both sides of the epoch. A plain cast would cut towards
    // zero and turn -1.5 into -1, where floor gives -2.
    const double milliseconds = std::floor(reader.readDouble());
    return QDateTime::fromMSecsSinceEpoch(toInteger(milliseconds), spec);
}

QVariant decode(ByteReader& reader, int depth);

QVariant readMap(ByteReader& reader, int depth) {
    // A key and a value take at least their type bytes, hence 2 per entry.
    const quint32 count = readCount(reader, 2);
    BoxMap entries;
    entries.entries.reserve(count);
    bool allTextKeys = true;
    for (quint32 i = 0; i < count; ++i) {
        QVariant key = decode(reader, depth + 1);
        QVariant value = decode(reader, depth + 1);
        allTextKeys = allTextKeys && key.typeId() == QMetaType::QString;
        entries.entries.append({std::move(key), std::move(value)});
    }
    // A single key that is not text keeps the whole map a BoxMap, in stored order. Otherwise a
    // QVariantMap is built, which sorts by key and keeps the later of two equal keys. An empty map
    // takes this second path, whatever type was written.
    if (!allTextKeys) return QVariant::fromValue(entries);
    QVariantMap map;
    for (const auto& [key, value] : entries.entries) map.insert(key.toString(), value);
    return map;
}

QVariant decode(ByteReader& reader, int depth) {
    if (depth > kMaxDepth)
        throw BoxError(QStringLiteral("Cannot read a value nested more than %1 levels deep.").arg(kMaxDepth));
    const quint8 type = reader.readUint8();
    // Any byte may be cast, as the enum has a fixed underlying type. One that matches no case
    // falls through to the exception at the end.
    switch (ValueType(type)) {
        case ValueType::Null:
            return QVariant::fromValue(nullptr);
        case ValueType::Integer:
            return QVariant(toInteger(reader.readDouble()));
        case ValueType::Double:
            return QVariant(reader.readDouble());
        case ValueType::Bool:
            return QVariant(reader.readUint8() != 0);
        case ValueType::Text:
            return QVariant(readText(reader));
        case ValueType::ByteList: {
            const quint32 size = reader.readUint32();
            // toByteArray copies the bytes, so the result does not depend on the buffer being
            // read.
            return QVariant(reader.readBytes(qsizetype(size)).toByteArray());
        }
        case ValueType::IntegerList:
            return QVariant::fromValue(
                readList<qint64>(reader, 8, [&] { return toInteger(reader.readDouble()); }));
        case ValueType::DoubleList:
            return QVariant::fromValue(readList<double>(reader, 8, [&] { return reader.readDouble(); }));
        case ValueType::BoolList:
            return QVariant::fromValue(readList<bool>(reader, 1, [&] { return reader.readUint8() != 0; }));
        case ValueType::TextList:
            return QVariant(QStringList(readList<QString>(reader, 4, [&] { return readText(reader); })));
        case ValueType::List:
            return QVariant(readList<QVariant>(reader, 1, [&] { return decode(reader, depth + 1); }));
        case ValueType::Map:
            return readMap(reader, depth);
        case ValueType::DateTime:
            return QVariant(readDateTime(reader, Qt::LocalTime));
        case ValueType::BigInteger: {
            const quint8 size = reader.readUint8();
            return QVariant::fromValue(BigInteger{QString::fromLatin1(reader.readBytes(size))});
        }
        case ValueType::DateTimeWithZone: {
            const double milliseconds = std::floor(reader.readDouble());
            // Any flag other than 1 gives local time. The instant is the same either way; only the
            // time zone it is shown in differs.
            const bool utc = reader.readUint8() == 1;
            return QVariant(
                QDateTime::fromMSecsSinceEpoch(toInteger(milliseconds), utc ? Qt::UTC : Qt::LocalTime));
        }
        case ValueType::LinkedKeyList:
            // Links to another box's keys are not used by this application; treated as unknown.
            break;
    }
    throw BoxError(
        QStringLiteral("Cannot read, unknown typeId: %1. Did you forget to register an adapter?").arg(type));
}

}  // namespace

void encodeValue(ByteWriter& writer, const QVariant& value) {
    encode(writer, value, 0);
}

QVariant decodeValue(ByteReader& reader) {
    return decode(reader, 0);
}
