#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

struct AppContext;
class QComboBox;

// "This till": the branch this device sells from, chosen among the business's active branches and
// remembered on the device. Shown above the branch list to the owner.
//
// Object names: "tillBranchSetting", "tillBranchSelect".
class TillBranchSetting : public QWidget {
    Q_OBJECT

public:
    explicit TillBranchSetting(AppContext& context, QWidget* parent = nullptr);

    // Reads the active branches again and selects the till's.
    QCoro::Task<void> reload();

private:
    void choose(int index);

    AppContext& m_context;
    QComboBox* m_branch;
    bool m_filling = false;
};
