#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Read-only view of one `items` record. Built afresh from a record whenever a screen needs it; every
// value the record holds is turned into a usable one (numbers sent as text, text sent as numbers,
// missing values), so building one never fails.
class ItemModel {
public:
    // The expiry states, also the values of the item list's expiry filter.
    static inline const QString kExpiryOk = QStringLiteral("ok");
    static inline const QString kExpired = QStringLiteral("expired");
    static inline const QString kExpiringSoon = QStringLiteral("expiring_soon");

    ItemModel() = default;

    // `record` is the record's JSON form: `id`, `created`, `updated` and the fields as members.
    static ItemModel fromRecord(const QJsonObject& record);

    const QString& id() const { return m_id; }
    const QString& name() const { return m_name; }
    double price() const { return m_price; }
    qint64 stockQty() const { return m_stockQty; }
    double costPrice() const { return m_costPrice; }
    const std::optional<QString>& barcode() const { return m_barcode; }
    const QString& category() const { return m_category; }
    const std::optional<QString>& description() const { return m_description; }
    const QJsonObject& customData() const { return m_customData; }
    const std::optional<QString>& itemType() const { return m_itemType; }
    const std::optional<QString>& parentBottleId() const { return m_parentBottleId; }
    const std::optional<qint64>& shotsPerBottle() const { return m_shotsPerBottle; }

    // Custom data values as text; none when the key is absent or null.
    std::optional<QString> batchNumber() const;
    std::optional<QString> productType() const;
    std::optional<QString> categoryType() const;
    std::optional<QString> plantType() const;
    std::optional<QString> condition() const;

    // `expiry_date` of the custom data. Dates without a zone are local times; a trailing Z or
    // offset gives a UTC time.
    std::optional<QDateTime> expiryDate() const;

    // kExpired, kExpiringSoon (today up to 30 days ahead) or kExpiryOk, against the local date.
    QString expiryStatus() const;
    QString expiryStatus(const QDate& today) const;

private:
    static qint64 _intValue(const QJsonValue& value);
    static std::optional<qint64> _intOrNull(const QJsonValue& value);
    static double _doubleValue(const QJsonValue& value);
    static QString _stringValue(const QJsonValue& value);
    static QJsonObject _parseCustomData(const QJsonValue& value);
    static std::optional<QString> _textOrNone(const QJsonValue& value);

    QString m_id;
    QString m_name;
    double m_price = 0;
    qint64 m_stockQty = 0;
    double m_costPrice = 0;
    std::optional<QString> m_barcode;
    QString m_category;
    std::optional<QString> m_description;
    QJsonObject m_customData;
    std::optional<QString> m_itemType;
    std::optional<QString> m_parentBottleId;
    std::optional<qint64> m_shotsPerBottle;
};
