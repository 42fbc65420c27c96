#pragma once

#include "core/errors/app_exception.h"

// A sale line the branch cannot cover. Its message is the full account ("Insufficient stock for
// Apple at branch Main Store (available: 0, required: 1)"); inWords() is what a cashier reads.
class StockShortage : public AppException {
public:
    StockShortage(QString itemName, QString branchName, qint64 available, qint64 required);

    // "Only 0 Apple left at Main Store".
    QString inWords() const;

private:
    QString m_itemName;
    QString m_branchName;
    qint64 m_available = 0;
};
