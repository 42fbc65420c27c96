#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// A kind of network connection the device reports. None means "no connection".
enum class ConnectionKind { None, Wifi, Ethernet, Mobile, Bluetooth, Vpn, Other };

QString connectionKindName(ConnectionKind kind);

// The device's connectivity: the list of active connection kinds and a signal when it changes.
// The list is never empty: a device without any connection reports exactly {None}.
class Connectivity : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    QList<ConnectionKind> current() const { return m_current; }

    // Online when any reported kind is not None. Says nothing about whether a given server answers.
    static bool isOnline(const QList<ConnectionKind>& kinds);

Q_SIGNALS:
    // Emitted only when the list differs from the last one: repeated equal reports are dropped.
    void changed(const QList<ConnectionKind>& kinds);

protected:
    // Records a report from the platform and emits changed() when it differs from the last one.
    void report(QList<ConnectionKind> kinds);

private:
    QList<ConnectionKind> m_current{ConnectionKind::Other};
};

// The device's connectivity through QNetworkInformation.
//
// When a QNetworkInformation backend loads, the device counts as connected unless the backend
// reports it disconnected: local-network-only reachability counts as connected, because the
// backend server may well live on the local network, and an unknown reachability counts as
// connected too. The transport medium gives the connection kind.
//
// When no backend loads (Qt's default backend needs NetworkManager, and many desktops and
// servers run without it), the device cannot tell: it is then always reported as connected
// ({Other}) and never changes. Requests are simply tried and their failures are what tell the
// user the server cannot be reached; the item list still falls back to its cache after both
// server attempts fail, so nothing is lost by trying.
class SystemConnectivity : public Connectivity {
    Q_OBJECT

public:
    explicit SystemConnectivity(QObject* parent = nullptr);

    // Whether a QNetworkInformation backend loaded.
    bool hasBackend() const { return m_hasBackend; }

private:
    void refresh();

    bool m_hasBackend = false;
};
