#pragma once

#include "signed_receipt.h"

#include "core/store/posix_file.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

// An invoice number given to a sale together with the exact request that reports it.
struct InvoiceAssignment {
    QString saleId;
    qint64 invoiceNo = 0;
    QByteArray request;
};

// The authority's refusal of a sale; its invoice number went back to the sequence.
struct SaleRefusal {
    qint64 invoiceNo = 0;
    QString code;
    QString message;
};

// The durable state of one control unit's invoice sequence, kept so that no number is skipped or
// used twice and no sale is signed twice, whatever happens to the process or the network.
//
// Invoice numbers run 1, 2, 3 ... with no gap. At most one number is open at a time: it has been
// given to a sale and its request may have been sent. It is settled by the signed receipt (the
// number is used), by a refusal (the number returns and goes to the next sale), or by finding that
// the authority holds that number for another receipt (the number is used, the sale gets the next).
// Every change is appended to the journal file and synced before the call returns, so a request is
// only ever sent after its number and its bytes are on disk, and a retry sends the same bytes.
//
// The file holds one JSON object per line. Opening it replays every line, drops a last line that
// a crash cut short (it was never acted on), and rewrites the file in compact form.
class SubmissionJournal {
public:
    // Throws StateFileError when the file cannot be used or contradicts itself.
    static std::unique_ptr<SubmissionJournal> open(const QString& path);
    // The state as the file holds it, for reading only (the file may be in use by a sender).
    static std::unique_ptr<SubmissionJournal> read(const QString& path);

    const QString& path() const { return m_path; }
    // The highest number the authority holds; 0 before the first.
    qint64 lastInvoiceNo() const { return m_lastInvoiceNo; }
    const std::optional<InvoiceAssignment>& openAssignment() const { return m_open; }
    std::optional<SignedReceipt> receiptOf(const QString& saleId) const;
    std::optional<SaleRefusal> refusalOf(const QString& saleId) const;

    // Gives the next number to the sale with this request; the request must name that number.
    // Fails when a number is open.
    qint64 nextInvoiceNo() const { return m_lastInvoiceNo + 1; }
    void assign(const QString& saleId, qint64 invoiceNo, const QByteArray& request);
    // Settles the open number.
    void recordSigned(const SignedReceipt& receipt);
    void recordRefused(const QString& code, const QString& message);
    void recordTakenElsewhere(const QString& otherTradeInvoiceNo);
    // A sale that could not be described to the authority at all; no number was involved.
    void recordInvalid(const QString& saleId, const QString& message);

private:
    explicit SubmissionJournal(QString path);
    void replay(const QByteArray& contents);
    void apply(const QJsonObject& entry);
    QByteArray compacted() const;
    void append(const QJsonObject& entry);
    const InvoiceAssignment& requireOpen() const;

    QString m_path;
    PosixFile m_file;
    qint64 m_size = 0;
    qint64 m_lastInvoiceNo = 0;
    std::optional<InvoiceAssignment> m_open;
    QHash<QString, SignedReceipt> m_receipts;
    QHash<QString, SaleRefusal> m_refusals;
};
