#pragma once

#include "core/platform/connectivity.h"

// Connectivity that tests set by hand. Starts online over Wi-Fi.
class FakeConnectivity : public Connectivity {
    Q_OBJECT

public:
    explicit FakeConnectivity(QObject* parent = nullptr) : Connectivity(parent) {
        report({ConnectionKind::Wifi});
    }

    void set(QList<ConnectionKind> kinds) { report(std::move(kinds)); }
    void setOnline() { set({ConnectionKind::Wifi}); }
    void setOffline() { set({ConnectionKind::None}); }
};
