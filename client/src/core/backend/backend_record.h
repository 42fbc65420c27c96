#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// One record as the backend sends it: its own properties, the expanded relations and the fields.
// Typed reads never fail: a missing or unusable value reads as "", 0, 0.0 or false.
class BackendRecord {
public:
    BackendRecord() = default;

    // Takes `id`, `collectionId`, `collectionName`, `created`, `updated` and `expand` from the
    // object (each empty when missing) and keeps every other member as a field.
    static BackendRecord fromJson(const QJsonObject& json);

    const QString& id() const { return m_id; }
    const QString& collectionId() const { return m_collectionId; }
    const QString& collectionName() const { return m_collectionName; }
    const QString& created() const { return m_created; }
    const QString& updated() const { return m_updated; }
    // Expanded relations: each one record object, null, or an array of record objects.
    const QJsonObject& expand() const { return m_expand; }
    // The fields, without the properties above.
    const QJsonObject& data() const { return m_data; }

    // The value of a field, or of one of the properties above by its name; undefined when absent.
    QJsonValue value(const QString& field) const;
    bool has(const QString& field) const { return !value(field).isUndefined(); }

    // Text as is, numbers in their shortest form, true/false, maps and lists as compact JSON.
    QString getString(const QString& field) const;
    // Numbers cut toward zero, numeric texts read, booleans as 1 and 0.
    qint64 getInt(const QString& field) const;
    double getDouble(const QString& field) const;
    // true, non-zero numbers and the texts "true" and "1".
    bool getBool(const QString& field) const;
    QJsonArray getList(const QString& field) const;
    QJsonObject getMap(const QString& field) const;

    void set(const QString& field, const QJsonValue& value);

    // Everything in one object: the properties, `expand` when not empty, and the fields.
    QJsonObject toJson() const;
    // The record's full JSON text, members in this order: id, created, updated, collectionId,
    // collectionName, expand (always, each expanded record in this same form), then the fields.
    QByteArray toJsonText() const;

    friend bool operator==(const BackendRecord&, const BackendRecord&) = default;

private:
    QString m_id;
    QString m_collectionId;
    QString m_collectionName;
    QString m_created;
    QString m_updated;
    QJsonObject m_expand;
    QJsonObject m_data;
};
