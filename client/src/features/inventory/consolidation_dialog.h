#pragma once

#include "core/backend/backend_record.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>

#include <functional>
#include <optional>

class BusyButton;
class QComboBox;
class QLabel;
class QPushButton;

// Moving all stock into one branch: the current distribution (the business stock totals), the
// target branch to choose and a warning. "Consolidate All Stock" is enabled once a target is
// chosen; it asks for a final confirmation and then consolidates while the dialog stays open. A
// failure is shown in the dialog, which stays open; success closes it as accepted, with the
// result kept. Cancel is the default button.
//
// Object names: "consolidationDialog", "consolidationTotalItems", "consolidationTotalUnits",
// "consolidationBranchLine" (one per branch), "targetBranchInput", "consolidationWarning",
// "consolidationError", "cancelButton", "consolidateAllButton".
class ConsolidationDialog : public QDialog {
    Q_OBJECT

public:
    // Consolidates into the given branch and gives the consolidation's result.
    using Consolidate = std::function<QCoro::Task<QJsonObject>(QString targetBranchId)>;

    ConsolidationDialog(const QJsonObject& totals, const QList<BackendRecord>& branches,
                        Consolidate consolidate, QWidget* parent = nullptr);

    // The chosen branch id; empty while none is chosen.
    QString targetBranchId() const;
    // What consolidating gave, once it succeeded.
    const std::optional<QJsonObject>& consolidation() const { return m_consolidation; }

    // Not while consolidating: the dialog waits for the answer.
    void reject() override;

private:
    QCoro::Task<void> confirmAndConsolidate();

    Consolidate m_consolidateInto;
    std::optional<QJsonObject> m_consolidation;
    QComboBox* m_target;
    BusyButton* m_consolidate;
    QPushButton* m_cancel;
    QLabel* m_error;
};
