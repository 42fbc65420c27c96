#include "value_json.h"

#include "core/store/box_value.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

template <typename T>
QJsonArray arrayOf(const QList<T>& list) {
    QJsonArray array;
    for (const T& element : list) array.append(valueToJson(QVariant::fromValue(element)));
    return array;
}

QString mapKeyText(const QVariant& key) {
    if (key.typeId() == QMetaType::QString) return key.toString();
    return QString::fromUtf8(jsonText(valueToJson(key)));
}

}  // namespace

QJsonValue valueToJson(const QVariant& value) {
    const QMetaType type = value.metaType();
    if (!value.isValid() || type.id() == QMetaType::Nullptr) return QJsonValue(QJsonValue::Null);
    switch (type.id()) {
        case QMetaType::LongLong:
            return QJsonValue(value.toLongLong());
        case QMetaType::Double: {
            const double number = value.toDouble();
            return std::isfinite(number) ? QJsonValue(number) : QJsonValue(QJsonValue::Null);
        }
        case QMetaType::Bool:
            return QJsonValue(value.toBool());
        case QMetaType::QString:
            return QJsonValue(value.toString());
        case QMetaType::QByteArray: {
            QJsonArray bytes;
            for (const char byte : value.toByteArray()) bytes.append(int(quint8(byte)));
            return bytes;
        }
        case QMetaType::QStringList:
            return arrayOf(value.toStringList());
        case QMetaType::QVariantList:
            return arrayOf(value.toList());
        case QMetaType::QVariantMap: {
            QJsonObject object;
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                object.insert(it.key(), valueToJson(it.value()));
            return object;
        }
        case QMetaType::QDateTime:
            return QJsonValue(value.toDateTime().toString(Qt::ISODateWithMs));
        default:
            break;
    }
    if (type == QMetaType::fromType<QList<qint64>>()) return arrayOf(value.value<QList<qint64>>());
    if (type == QMetaType::fromType<QList<double>>()) return arrayOf(value.value<QList<double>>());
    if (type == QMetaType::fromType<QList<bool>>()) return arrayOf(value.value<QList<bool>>());
    if (type == QMetaType::fromType<BigInteger>()) return QJsonValue(value.value<BigInteger>().digits);
    if (type == QMetaType::fromType<BoxMap>()) {
        QJsonObject object;
        for (const auto& [key, element] : value.value<BoxMap>().entries)
            object.insert(mapKeyText(key), valueToJson(element));
        return object;
    }
    return QJsonValue(QString::fromLatin1(value.typeName()));
}

QByteArray jsonText(const QJsonValue& value) {
    // QJsonDocument only writes arrays and objects: wrap the value and take the brackets off.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}
