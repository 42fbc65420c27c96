#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

struct AppContext;
class QVBoxLayout;

// The sales made on this till and not yet on the server, each with who sold it, when, its total
// and, when the server refused it, the server's reason. Everyone can send the queue now; the owner
// can also discard a sale that will never be recorded (after a question, with an audit entry).
//
// Object names: "pendingSalesDialog", rows "pendingSaleRow" (property "receiptNo") with
// "pendingSaleText" and "discardPendingSaleButton", "sendPendingSalesButton",
// "pendingSalesCloseButton".
class PendingSalesDialog : public QDialog {
    Q_OBJECT

public:
    PendingSalesDialog(AppContext& context, QWidget* parent);

private:
    void fill();
    QCoro::Task<void> _sendNow();
    QCoro::Task<void> _discard(QString receiptNo);
    bool isAdmin() const;

    AppContext& m_context;
    QVBoxLayout* m_rows;
};
