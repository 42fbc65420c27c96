#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <utility>

// Values a box stores are QVariants. Reading gives back:
//   null                 QVariant holding std::nullptr_t
//   integer              qint64 (written as a double: exact up to 2^53)
//   floating-point       double
//   boolean              bool
//   text                 QString
//   byte list            QByteArray
//   typed lists          QList<qint64>, QList<double>, QList<bool>, QStringList
//   general list         QVariantList
//   map                  QVariantMap when every key is a text, else BoxMap
//   date-time            QDateTime (local time, or UTC)
//   big integer          BigInteger
// Writing also accepts the narrower integer types, float, QList<int>, QVariantHash and the
// QJson value types (stored as their plain counterparts).

// An integer of any size, kept as its decimal text (an optional "-" and up to 254 digits).
struct BigInteger {
    QString digits;

    friend bool operator==(const BigInteger& a, const BigInteger& b) { return a.digits == b.digits; }
};

// A map whose keys are not all texts, entries in stored order.
struct BoxMap {
    QList<std::pair<QVariant, QVariant>> entries;

    friend bool operator==(const BoxMap& a, const BoxMap& b) { return a.entries == b.entries; }
};

Q_DECLARE_METATYPE(BigInteger)
Q_DECLARE_METATYPE(BoxMap)
