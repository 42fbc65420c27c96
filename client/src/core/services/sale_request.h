#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// One line of a sale: a map with item_id (text), name (text), quantity (whole number) and
// price (decimal). Kept as a map because resolution copies every key a line carries.
using SaleLines = QList<QJsonObject>;

inline QJsonObject makeSaleLine(const QString& itemId, const QString& name, qint64 quantity, double price) {
    QJsonObject line;
    line.insert(QStringLiteral("item_id"), itemId);
    line.insert(QStringLiteral("name"), name);
    line.insert(QStringLiteral("quantity"), quantity);
    line.insert(QStringLiteral("price"), price);
    return line;
}

// What recording a sale (or queueing it while offline) takes.
//
// Not an aggregate on purpose: coroutines take it by value, and g++ 12 destroys an aggregate
// temporary passed that way in a co_await expression twice.
struct SaleRequest {
    SaleRequest() = default;
    SaleRequest(QString branchId, QString businessId, SaleLines items, QString paymentMethod,
                std::optional<QString> paymentReference, double totalAmount, QString receiptNo,
                QString userEmail, QString userId)
        : branchId(std::move(branchId)),
          businessId(std::move(businessId)),
          items(std::move(items)),
          paymentMethod(std::move(paymentMethod)),
          paymentReference(std::move(paymentReference)),
          totalAmount(totalAmount),
          receiptNo(std::move(receiptNo)),
          userEmail(std::move(userEmail)),
          userId(std::move(userId)) {}

    QString branchId;  // the branch whose stock is sold from
    QString businessId;
    SaleLines items;
    QString paymentMethod;  // "Cash", "M-Pesa", "Card" or "Airtel Money"
    std::optional<QString> paymentReference;
    double totalAmount = 0.0;  // stored as given, not recomputed from the lines
    QString receiptNo;
    QString userEmail;  // empty when unknown
    QString userId;
    // The moment of sale in the server's date layout (UTC, "yyyy-MM-dd HH:mm:ss.zzzZ"), written as
    // `sold_at`: a sale queued before midnight belongs to that day however late it is sent. Empty
    // leaves the field out (the server's `created` stands for it).
    QString soldAt;
};
