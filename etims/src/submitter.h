#pragma once

#include "admin_session.h"
#include "branch_sender.h"
#include "etims_config.h"

#include "core/backend/realtime_types.h"
#include "core/store/file_lock.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <memory>

struct SubmitterSettings {
    QString dataDirectory;
    int sweepIntervalMs = 60000;
    int oscuTimeoutMs = 120000;
    int serverTimeoutMs = 30000;
    RetryTiming retry;
    // For trying the system on one machine: every Kenyan business without settings of its own is
    // configured against the OSCU simulator at this loopback URL and initialised there.
    QString simulatorUrl;
};

// The running submitter: watches the server's sales and hands every sale of a configured Kenyan
// business that waits for submission to the sender of that business's control unit.
//
// New and changed sales arrive through the live change stream, so the usual sale is sent within a
// second or two. A sweep on start, whenever the stream reconnects or a business changes, and at a
// fixed interval lists the waiting sales as well, so nothing is missed while the process or the
// stream was down.
class Submitter : public QObject {
    Q_OBJECT

public:
    Submitter(QString serverUrl, QString adminEmail, QString adminPassword, EtimsConfig config,
              SubmitterSettings settings, QObject* parent = nullptr);
    ~Submitter() override;

    // Locks the data directory and opens every control unit's journal. Throws StateFileError or
    // ConfigError with a message for the operator.
    void prepare();
    void start();

    // The journal file of a control unit.
    static QString journalPath(const QString& dataDirectory, const BusinessConfig& business);

private:
    void addSender(const BusinessConfig& business);
    QCoro::Task<void> enrolWithSimulator();
    QCoro::Task<void> sweep();
    QCoro::Task<void> refreshBusinesses();
    QCoro::Task<void> subscribe();
    void onSaleChanged(const RealtimeEvent& event);
    void watchStream();

    AdminSession m_admin;
    EtimsConfig m_config;
    SubmitterSettings m_settings;
    std::unique_ptr<FileLock> m_lock;
    QHash<QString, BranchSender*> m_senders;  // by business id
    QSet<QString> m_kenyan;                   // configured businesses whose country is Kenya
    QHash<QString, QString> m_reportedCountry;
    QTimer m_sweepTimer;
    QTimer m_streamWatch;
    bool m_sweeping = false;
    bool m_sweepAgain = false;
    bool m_salesSubscribed = false;
    bool m_businessesSubscribed = false;
    bool m_streamWasUp = false;
};
