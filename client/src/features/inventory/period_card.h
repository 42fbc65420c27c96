#pragma once

#include "core/backend/backend_record.h"

#include <QFrame>
#include <QJsonArray>

#include <functional>

class QVBoxLayout;

// One stock period in the shift screen's history: its name and status chip, branch, start and
// end, and for a closed period what changed over it; an open one offers "Close Period".
//
// Object names: "periodCard" (property "periodId") holding "periodCardName", "periodCardStatus",
// "periodCardBranch", "periodCardStarted", "periodCardEnded", "periodCardChange",
// "periodCardCounts", "periodCardStockCount" and "periodCardCountLine" (one per counted item, for a
// period closed with a stock take), and "periodCardCloseButton".
class PeriodCard : public QFrame {
    Q_OBJECT

public:
    PeriodCard(const BackendRecord& period, const QString& branchName, QWidget* parent = nullptr);

    // "Mar 5, 2026 2:07 PM" for a stored local date-time; none when the text is not one.
    static std::optional<QString> formatDateTime(const QString& stored);
    // "+0 units", "+4 units", "-3 units".
    static QString stockChangeText(qint64 change);

Q_SIGNALS:
    void closeRequested();

private:
    // A period closed with a hand count: the totals expected and counted with their variance, then
    // each counted item's.
    void addStockCount(QVBoxLayout* layout, const QJsonArray& count);
};
