#pragma once

#include "core/backend/backend_record.h"

#include <QDialog>
#include <QJsonObject>

class QComboBox;
class QPushButton;

// The first step of moving all stock into one branch: the current distribution (the business
// stock totals), the target branch to choose and a warning. "Consolidate All Stock" is enabled
// once a target is chosen; Cancel is the default button.
//
// Object names: "consolidationDialog", "consolidationTotalItems", "consolidationTotalUnits",
// "consolidationBranchLine" (one per branch), "targetBranchInput", "consolidationWarning",
// "cancelButton", "consolidateAllButton".
class ConsolidationDialog : public QDialog {
    Q_OBJECT

public:
    ConsolidationDialog(const QJsonObject& totals, const QList<BackendRecord>& branches,
                        QWidget* parent = nullptr);

    // The chosen branch id; empty while none is chosen.
    QString targetBranchId() const;

private:
    QComboBox* m_target;
    QPushButton* m_consolidate;
};
