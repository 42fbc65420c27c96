#pragma once

#include "http_server.h"
#include "sale_validation.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

// A stand-in for the authority's online sales control unit (classic OSCU API), in memory.
//
// Control unit endpoints (POST, JSON; any path prefix):
//   selectInitOsdcInfo    device initialisation: gives the communication key once per PIN and branch
//   saveTrnsSalesOsdc     a sale: checked, numbered strictly 1, 2, 3 ... per PIN and branch, signed
//   selectInvoiceDetails  a signed invoice by number
// Test control (JSON):
//   POST   /_sim/faults    {"faults":[{"kind":…, …}]} queues faults for the next matching calls
//   DELETE /_sim/faults    drops queued faults
//   GET    /_sim/invoices  every signed invoice with its request and receipt
//   GET    /_sim/requests  every call received: endpoint, body as sent, outcome
// Fault kinds: "code" (answer with result code `code` and `message`), "http" (answer with HTTP
// `status`), "drop" (close the connection unanswered, nothing done), "hang" (never answer, nothing
// done), "drop_after_sign" and "hang_after_sign" (do the work, then drop or never answer). Each
// applies to `endpoint` (default saveTrnsSalesOsdc) for `times` calls (default 1).
class OscuSimulator {
public:
    OscuSimulator(TaxableRule taxableRule, QSet<QString> approvedSerials);

    HttpOutcome handle(const HttpRequest& request);

private:
    struct Device {
        QString kraPin;
        QString branchId;
        QString communicationKey;
        QString controlUnitId;
        QString mrcNo;
        qint64 lastInvoiceNo = 0;
        qint64 saleReceipts = 0;
        qint64 allReceipts = 0;
    };

    struct Invoice {
        QString kraPin;
        QString branchId;
        qint64 invoiceNo = 0;
        QJsonObject request;
        QJsonObject receipt;
    };

    struct Fault {
        QString endpoint;
        QString kind;
        QString code;
        QString message;
        int status = 503;
        int times = 1;
    };

    struct Result {
        HttpOutcome outcome;
        QString summary;
    };

    Result handleControlUnit(const QString& endpoint, const HttpRequest& request);
    Result initialise(const QJsonObject& body);
    Result saveSale(Device& device, const QJsonObject& body);
    Result selectInvoice(const Device& device, const QJsonObject& body);
    HttpOutcome handleControl(const HttpRequest& request);
    HttpOutcome addFaults(const QByteArray& body);
    // Checks the credential headers; gives the device or the refusal.
    Device* deviceFor(const HttpRequest& request, Result* refusal);
    std::optional<Fault> takeFault(const QString& endpoint);
    QString signatureOf(const Device& device, const QJsonObject& request, int length) const;
    static QString deviceKey(const QString& kraPin, const QString& branchId) {
        return kraPin + u'-' + branchId;
    }

    TaxableRule m_taxableRule;
    QSet<QString> m_approvedSerials;  // empty: every serial is approved
    QByteArray m_signingSecret;
    QHash<QString, Device> m_devices;  // by PIN and branch
    QList<Invoice> m_invoices;
    QList<Fault> m_faults;
    QList<QJsonObject> m_requests;
};
