#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// What the control unit gives back for a signed sale, kept with the sale's invoice number.
struct SignedReceipt {
    qint64 invoiceNo = 0;
    QString receiptNo;       // curRcptNo: the counter within the receipt type
    QString totalReceiptNo;  // totRcptNo: the counter over all receipt types
    QString internalData;    // intrlData
    QString signature;       // rcptSign
    QString signedAt;        // sdcDateTime, yyyyMMddHHmmss

    // From the data of a successful saveTrnsSalesOsdc answer; none when the signature is missing.
    static std::optional<SignedReceipt> fromSaleAnswer(qint64 invoiceNo, const QJsonObject& data);
    // From one entry of a selectInvoiceDetails answer's salesList.
    static std::optional<SignedReceipt> fromInvoiceDetails(qint64 invoiceNo, const QJsonObject& sale);

    QJsonObject toJson() const;
    static SignedReceipt fromJson(const QJsonObject& json);

    // The signed receipt's identity as receipts print it: the control unit id, "/", the receipt
    // counter (for example KRACU0100000001/17); the counter alone when the unit id is not known.
    QString invoiceId(const QString& controlUnitId) const;

    // Internal data and signature as printed: groups of four characters joined by hyphens.
    static QString grouped(const QString& text);
};
