/*
 * Turns what Qt knows about the network into a list of connection kinds. Qt's signals lead to
 * refresh(), which reads the current state and hands it to report(); report() stores the list and
 * emits changed() only when it is a new one.
 */
#include "core/platform/connectivity.h"

#include <QNetworkInformation>

#include <algorithm>

QString connectionKindName(ConnectionKind kind) {
    switch (kind) {
        case ConnectionKind::None:
            return QStringLiteral("none");
        case ConnectionKind::Wifi:
            return QStringLiteral("wifi");
        case ConnectionKind::Ethernet:
            return QStringLiteral("ethernet");
        case ConnectionKind::Mobile:
            return QStringLiteral("mobile");
        case ConnectionKind::Bluetooth:
            return QStringLiteral("bluetooth");
        case ConnectionKind::Vpn:
            return QStringLiteral("vpn");
        case ConnectionKind::Other:
            break;
    }
    return QStringLiteral("other");
}

// An empty list counts as offline, since no kind in it differs from None.
bool Connectivity::isOnline(const QList<ConnectionKind>& kinds) {
    return std::any_of(kinds.begin(), kinds.end(),
                       [](ConnectionKind kind) { return kind != ConnectionKind::None; });
}

void Connectivity::report(QList<ConnectionKind> kinds) {
    // Keeps the rule that the stored list is never empty.
    if (kinds.isEmpty()) kinds = {ConnectionKind::None};
    // List comparison respects order, so the same kinds in another order count as a change.
    if (kinds == m_current) return;
    m_current = std::move(kinds);
    Q_EMIT changed(m_current);
}

namespace {

ConnectionKind kindOf(QNetworkInformation::TransportMedium medium) {
    switch (medium) {
        case QNetworkInformation::TransportMedium::Ethernet:
            return ConnectionKind::Ethernet;
        case QNetworkInformation::TransportMedium::Cellular:
            return ConnectionKind::Mobile;
        case QNetworkInformation::TransportMedium::WiFi:
            return ConnectionKind::Wifi;
        case QNetworkInformation::TransportMedium::Bluetooth:
            return ConnectionKind::Bluetooth;
        // An unknown medium becomes Other, which still counts as online.
        case QNetworkInformation::TransportMedium::Unknown:
            break;
    }
    return ConnectionKind::Other;
}

}  // namespace

SystemConnectivity::SystemConnectivity(QObject* parent) : Connectivity(parent) {
    m_hasBackend = QNetworkInformation::loadDefaultBackend();
    QNetworkInformation* information = QNetworkInformation::instance();
    // Without a backend nothing is connected and the list keeps its initial {Other}.
    if (!m_hasBackend || !information) return;
    connect(information, &QNetworkInformation::reachabilityChanged, this, &SystemConnectivity::refresh);
    connect(information, &QNetworkInformation::transportMediumChanged, this, &SystemConnectivity::refresh);
    // Takes the starting state at once. Nobody can be connected to changed() while the constructor
    // runs, so users of a new object must read current() first.
    refresh();
}

void SystemConnectivity::refresh() {
    const QNetworkInformation* information = QNetworkInformation::instance();
    if (!information) return;
    if (information->reachability() == QNetworkInformation::Reachability::Disconnected) {
        report({ConnectionKind::None});
        return;
    }
    // This path reports a single kind, and never Vpn, as kindOf() has no case giving it.
    report({kindOf(information->transportMedium())});
}
