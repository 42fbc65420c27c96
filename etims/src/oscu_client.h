#pragma once

#include "oscu_environment.h"
#include "oscu_result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

// The identity a call presents to the control unit in its headers. The key is a secret: it goes
// into the request and nowhere else.
struct OscuCredentials {
    QString kraPin;
    QString branchId;
    QString communicationKey;
};

// Calls of the control unit's classic API: JSON POSTs to the environment's base URL plus the
// endpoint name. Never raises: every failure is an OscuAnswer without an answer.
//
// When a connection drops before any answer, Qt's network stack may send the same bytes once more
// by itself. That is harmless here: a sale is only ever sent with the bytes stored for its number,
// and a second arrival is refused by the authority as a duplicate.
class OscuClient : public QObject {
    Q_OBJECT

public:
    OscuClient(OscuEnvironment environment, int timeoutMs, QObject* parent = nullptr);

    const OscuEnvironment& environment() const { return m_environment; }

    // Device initialisation: the only call sent without credentials.
    QCoro::Task<OscuAnswer> initialise(QString kraPin, QString branchId, QString deviceSerial);
    // Sends a sale exactly as the bytes given, so that a retry repeats the same request.
    QCoro::Task<OscuAnswer> saveSales(OscuCredentials credentials, QByteArray requestBody);
    // The invoice of this sequence number as the authority holds it.
    QCoro::Task<OscuAnswer> selectInvoice(OscuCredentials credentials, qint64 invoiceNo);

private:
    QCoro::Task<OscuAnswer> post(QString endpoint, const OscuCredentials* credentials, QByteArray body);

    OscuEnvironment m_environment;
    int m_timeoutMs;
    QNetworkAccessManager m_network;
};
