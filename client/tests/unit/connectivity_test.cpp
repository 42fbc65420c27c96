/*
 * Checks how reports of the device's connection kinds become an online or offline answer. A fake
 * source lets the tests set the kinds by hand, first to check the pure isOnline rule and the
 * filtering of repeated states, then to show that PocketBaseService answers from that source
 * without contacting its server. The last test uses the real system source and asserts only what
 * holds on any machine.
 */
#include "core/platform/connectivity.h"
#include "core/config/env_file.h"
#include "core/services/pocketbase_service.h"
#include "fake_connectivity.h"
#include "task_runner.h"

#include <QSignalSpy>
#include <QtTest>

using Kinds = QList<ConnectionKind>;
Q_DECLARE_METATYPE(Kinds)

class ConnectivityTest : public QObject {
    Q_OBJECT

private slots:
    void onlineWhenAnyKindIsNotNone_data();
    void onlineWhenAnyKindIsNotNone();
    void dropsRepeatedEqualStates();
    void serviceAsksTheDeviceNotTheServer();
    void systemConnectivityReportsSomething();
};

void ConnectivityTest::onlineWhenAnyKindIsNotNone_data() {
    QTest::addColumn<Kinds>("kinds");
    QTest::addColumn<bool>("online");

    QTest::newRow("none") << Kinds{ConnectionKind::None} << false;
    // An empty list counts as offline, the same as a list holding just None.
    QTest::newRow("empty list") << Kinds{} << false;
    QTest::newRow("wifi") << Kinds{ConnectionKind::Wifi} << true;
    // One usable kind is enough: None beside Ethernet does not make the device offline.
    QTest::newRow("none and ethernet") << Kinds{ConnectionKind::None, ConnectionKind::Ethernet} << true;
    QTest::newRow("vpn") << Kinds{ConnectionKind::Vpn} << true;
    QTest::newRow("other") << Kinds{ConnectionKind::Other} << true;
}

void ConnectivityTest::onlineWhenAnyKindIsNotNone() {
    QFETCH(Kinds, kinds);
    QFETCH(bool, online);
    QCOMPARE(Connectivity::isOnline(kinds), online);
}

void ConnectivityTest::dropsRepeatedEqualStates() {
    FakeConnectivity connectivity;
    QSignalSpy changes(&connectivity, &Connectivity::changed);
    connectivity.setOffline();
    connectivity.setOffline();
    connectivity.set({});  // an empty report means no connection too
    connectivity.set({ConnectionKind::Mobile});
    connectivity.set({ConnectionKind::Mobile});
    connectivity.set({ConnectionKind::Mobile, ConnectionKind::Vpn});
    // Six reports give three signals: the second offline, the empty report and the second Mobile
    // equal the state before them, while adding Vpn to Mobile is a change even though the device
    // stays online.
    QCOMPARE(changes.size(), 3);
    QCOMPARE(changes.at(0).at(0).value<Kinds>(), Kinds{ConnectionKind::None});
    QCOMPARE(changes.at(1).at(0).value<Kinds>(), Kinds{ConnectionKind::Mobile});
    QCOMPARE(changes.at(2).at(0).value<Kinds>(), (Kinds{ConnectionKind::Mobile, ConnectionKind::Vpn}));
    QCOMPARE(connectivity.current(), (Kinds{ConnectionKind::Mobile, ConnectionKind::Vpn}));
}

void ConnectivityTest::serviceAsksTheDeviceNotTheServer() {
    // Nothing listens on port 9 here: the answer comes from the device report alone.
    auto config = std::make_shared<const EnvFile>(EnvFile::parse("POCKETBASE_URL=http://127.0.0.1:9\n"));
    FakeConnectivity connectivity;
    PocketBaseService service(config, connectivity, nullptr);
    // A new FakeConnectivity counts as online. Comparing with an optional also keeps a task that
    // gave no value apart from one that answered false.
    QCOMPARE(runTask(service.isOnline()).value, std::optional<bool>(true));
    connectivity.setOffline();
    QCOMPARE(runTask(service.isOnline()).value, std::optional<bool>(false));
    connectivity.set({ConnectionKind::None, ConnectionKind::Ethernet});
    QCOMPARE(runTask(service.isOnline()).value, std::optional<bool>(true));
}

void ConnectivityTest::systemConnectivityReportsSomething() {
    SystemConnectivity connectivity;
    const Kinds kinds = connectivity.current();
    // The list is never expected to be empty; a lack of connection has to appear as None.
    QVERIFY(!kinds.isEmpty());
    // Without a platform backend the device cannot tell, and is reported connected.
    if (!connectivity.hasBackend()) QCOMPARE(kinds, Kinds{ConnectionKind::Other});
}

QTEST_GUILESS_MAIN(ConnectivityTest)
#include "connectivity_test.moc"
