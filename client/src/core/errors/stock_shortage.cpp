/*
 * Builds the shortage error in two wordings. The base message is formatted before the names are
 * moved into the members, because a base class is initialised first.
 */
#include "core/errors/stock_shortage.h"

StockShortage::StockShortage(QString itemName, QString branchName, qint64 available, qint64 required)
    : AppException(QStringLiteral("Insufficient stock for %1 at branch %2 (available: %3, required: %4)")
                       .arg(itemName, branchName)
                       .arg(available)
                       .arg(required)),
      m_itemName(std::move(itemName)),
      m_branchName(std::move(branchName)),
      m_available(available) {}

QString StockShortage::inWords() const {
    return QStringLiteral("Only %1 %2 left at %3").arg(m_available).arg(m_itemName, m_branchName);
}
