#pragma once

#include "etims_config.h"
#include "oscu_client.h"
#include "signed_receipt.h"
#include "submission_journal.h"

#include "core/backend/backend_record.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <set>
#include <utility>

class AdminSession;

// Pauses after a failure: the first wait is `retryBaseMs`, each further one twice the last, at most
// `retryMaxMs`.
struct RetryTiming {
    int retryBaseMs = 5000;
    int retryMaxMs = 300000;
};

// The one sender of a control unit (a taxpayer PIN and branch): it takes the unit's queued sales one
// at a time, oldest first, gives each the next invoice number, sends it, and writes the outcome to
// the sale record. While a sale's outcome is unknown (no answer) nothing else is sent: the same
// request is repeated after a pause, after first asking the authority whether it already holds
// that invoice, so a sale is never signed twice and no number is skipped.
//
// Outcomes on the sale: signed → kra_status "submitted" and kra_invoice_id; refused → "failed"
// (code and message in the journal and the log; the number goes to the next sale); no answer →
// "pending". kra_sync_attempts counts the requests sent for the sale.
class BranchSender : public QObject {
    Q_OBJECT

public:
    BranchSender(BusinessConfig business, std::unique_ptr<SubmissionJournal> journal, AdminSession& admin,
                 int oscuTimeoutMs, RetryTiming timing, QObject* parent = nullptr);
    ~BranchSender() override;

    const BusinessConfig& business() const { return m_business; }

    // Adds a sale to the queue unless it is there already; `created` orders the queue.
    void enqueue(const QString& saleId, const QString& created);
    // Forgets the queued sales; a number already given is still settled.
    void dropQueued();
    // Starts the sending loop; it runs for the life of the process.
    void start();

signals:
    void queueChanged();

private:
    enum class Step {
        Done,   // the sale needs nothing more
        Again,  // go on with the same sale at once
        Wait,   // try the same sale again after a pause
    };

    struct Lookup {
        enum class Found { Ours, Elsewhere, Nothing, Unknown } found = Found::Unknown;
        std::optional<SignedReceipt> receipt;
        QString otherTradeInvoiceNo;
    };

    QCoro::Task<void> run();
    QCoro::Task<Step> handleSale(QString saleId);
    QCoro::Task<Step> submitOpen(std::optional<BackendRecord> sale);
    QCoro::Task<Lookup> lookUpOpen();
    QCoro::Task<Step> settleSigned(std::optional<BackendRecord> sale, SignedReceipt receipt, qint64 attempts);
    QCoro::Task<void> updateSale(QString saleId, QJsonObject fields);

    QString nextSaleId() const;
    void dequeue(const QString& saleId);
    int nextPauseMs();
    OscuCredentials credentials() const;
    QString saleLabel(const std::optional<BackendRecord>& sale, const QString& saleId) const;

    BusinessConfig m_business;
    std::unique_ptr<SubmissionJournal> m_journal;
    AdminSession& m_admin;
    OscuClient m_oscu;
    RetryTiming m_timing;
    // Whether the open number's request may have reached the authority without an answer coming
    // back; true for a number found open at start.
    bool m_outcomeUnknown = true;
    int m_failures = 0;
    // Refused sales whose record could not be marked "failed" yet; they are not sent again.
    QHash<QString, QJsonObject> m_refusalsToWrite;  // sale id -> the refusal still to be written
    std::set<std::pair<QString, QString>> m_queue;  // (created, sale id)
    QHash<QString, QString> m_queuedCreated;        // sale id -> created
    bool m_started = false;
};
