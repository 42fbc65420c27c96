/*
 * Hashes a purpose, a business and a receipt number into a short record id. The purpose keeps the
 * sale, ledger and audit ids of one receipt apart. A change to the purposes, separator, alphabet
 * or length would give a repeated sale new ids, and it would be written twice.
 */
#include "core/services/sale_record_ids.h"

#include <QCryptographicHash>

namespace {

QString derivedId(const QString& purpose, const QString& businessId, const QString& receiptNo) {
    static const QByteArray alphabet = QByteArrayLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    constexpr int kLength = 15;
    // The parts are joined with a separator that none of them holds, so no two inputs meet.
    const QByteArray digest = QCryptographicHash::hash(
        (purpose + QChar(0x1f) + businessId + QChar(0x1f) + receiptNo).toUtf8(), QCryptographicHash::Sha256);
    QString id;
    // Byte 100 gives 100 % 36 = 28, the character '2'. Without the unsigned cast, a byte above 127
    // could become a negative index.
    for (int i = 0; i < kLength; ++i)
        id.append(QLatin1Char(alphabet.at(static_cast<unsigned char>(digest.at(i)) % alphabet.size())));
    return id;
}

}  // namespace

namespace SaleRecordIds {

QString sale(const QString& businessId, const QString& receiptNo) {
    return derivedId(QStringLiteral("sale"), businessId, receiptNo);
}

QString ledgerEntry(const QString& businessId, const QString& receiptNo, qsizetype line) {
    // The line number is part of the purpose, so two lines of the same item get separate entries.
    // A repeat has to number the lines alike.
    return derivedId(QStringLiteral("ledger-") + QString::number(line), businessId, receiptNo);
}

QString auditEntry(const QString& businessId, const QString& receiptNo) {
    return derivedId(QStringLiteral("audit"), businessId, receiptNo);
}

}  // namespace SaleRecordIds
