#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

#include <functional>

class QPushButton;

// The choice of where a receipt goes: "WhatsApp", "Email" and "Other ...". Choosing a row runs its
// action while the sheet stays open; the rows wait while an action runs, so one press runs it
// once. Close or Escape dismisses the sheet.
//
// Object names: "shareOptionsSheet", "shareWhatsAppButton", "shareEmailButton",
// "shareOtherButton", "shareOptionsCloseButton".
class ShareOptionsSheet : public QDialog {
    Q_OBJECT

public:
    enum class Option { WhatsApp, Email, Other };
    // Runs the chosen option; the sheet waits until the task is done.
    using Runner = std::function<QCoro::Task<void>(Option)>;

    ShareOptionsSheet(Runner run, QWidget* parent);

private:
    QCoro::Task<void> runOption(Option option);

    Runner m_run;
    QList<QPushButton*> m_rows;
    bool m_running = false;
};
