#pragma once

#include "etims_processes.h"

#include "core/backend/backend_client.h"
#include "zano_server_process.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// One line of a seeded sale, as the checkout records it.
struct SeedLine {
    QString itemId;
    QString name;
    int quantity = 1;
    double price = 0;
};

// Everything the submitter works with: a real zano-server with its administrator, and the OSCU
// simulator. Each helper throws std::runtime_error when its step fails, which fails the test.
class EtimsBench {
public:
    bool start(QString* error);

    ZanoServerProcess& server() { return m_server; }
    BackendClient& admin() { return *m_admin; }
    SimulatorProcess& simulator() { return m_simulator; }

    // A sale record as checkout creates it, with a fresh receipt number; total_amount is the sum
    // of the lines unless `fields` names it.
    BackendRecord seedSale(const QString& businessId, const QList<SeedLine>& lines,
                           const QString& paymentMethod = QStringLiteral("Cash"), QJsonObject fields = {});
    BackendRecord sale(const QString& saleId);
    // Reads the sale until `done` holds, for at most `timeoutMs`; gives the last reading.
    BackendRecord waitForSale(const QString& saleId, const std::function<bool(const BackendRecord&)>& done,
                              int timeoutMs = 30000);
    BackendRecord waitUntilSubmitted(const QString& saleId, int timeoutMs = 30000);
    // The simulator's signed invoices for one receipt number.
    QJsonArray invoicesFor(const QString& receiptNo);

private:
    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
    SimulatorProcess m_simulator;
};

// A data directory with its configuration, the businesses configured and initialised in it
// against the bench's simulator, and the submitter that serves them.
class SubmitterSetup {
public:
    explicit SubmitterSetup(EtimsBench& bench);

    // A business of this country, configured with a fresh KRA PIN (plus `configureArguments`)
    // and initialised.
    BackendRecord addBusiness(const QString& country, const QStringList& configureArguments = {});
    SubmitterProcess& submitter() { return *m_submitter; }
    // Every communication key in the configuration file.
    QStringList communicationKeys() const;
    QString configPath() const;

private:
    EtimsBench& m_bench;
    QTemporaryDir m_directory;
    std::unique_ptr<SubmitterProcess> m_submitter;
};

// A KRA PIN no other call in this test program returns.
QString uniqueKraPin();
