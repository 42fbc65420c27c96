/*
 * Exercises the live change stream of BackendClient: subscribing with a filter, delivery to
 * callbacks, several subscriptions on one client, and recovery after a server restart. In the
 * delivery tests a listener client signs in and subscribes with a callback from Received, then
 * m_admin, a different client, changes records. Events arrive through the event loop, so the tests
 * wait with the QTRY macros, which keep it running until the condition holds or time runs out.
 * Subscriptions are dropped before a test ends, because their callbacks point into local Received
 * objects.
 */
#include "backend_seed.h"
#include "core/backend/backend_client.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QtTest>

namespace {

// Puts the id between double quotes as it stands: b1 gives business_id = "b1".
QString businessFilter(const QString& businessId) {
    return "business_id = \"" + businessId + '"';
}

// The changes one subscription received.
struct Received {
    // The callback holds `this`, so the Received must stay in place and outlive the subscription.
    RealtimeCallback callback() {
        return [this](const RealtimeEvent& event) { events << event; };
    }
    // One entry per event in order of arrival, such as "create:ours", so a single comparison
    // covers action, record and order.
    QStringList names() const {
        QStringList found;
        for (const RealtimeEvent& event : events)
            found << event.action + ':' + event.record.getString("name");
        return found;
    }
    QList<RealtimeEvent> events;
};

}  // namespace

class RealtimeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void subscriptionKeyCarriesTheFilter();
    void deliversChangesMatchingTheFilterOnly();
    void userClientGetsItsOwnBusinessChanges();
    void droppingOneSubscriptionKeepsTheOthers();
    void reconnectsAfterServerRestart();
    void quietStreamOutlivesTheRequestTimeout();

private:
    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
};

void RealtimeTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
}

void RealtimeTest::subscriptionKeyCarriesTheFilter() {
    QCOMPARE(BackendClient::subscriptionKey("items", "*", QString()), QStringLiteral("items/*"));
    // The filter travels as percent-encoded JSON, {"query":{"filter":"..."}}, after "?options=".
    // JSON escapes the quotes around b1 first, and encoding then turns each backslash and quote
    // into %5C%22. Subscriptions with the same collection, topic and filter thus get the same key.
    QCOMPARE(
        BackendClient::subscriptionKey("items", "*", "business_id = \"b1\""),
        QStringLiteral(
            "items/"
            "*?options=%7B%22query%22%3A%7B%22filter%22%3A%22business_id%20%3D%20%5C%22b1%5C%22%22%7D%7D"));
}

void RealtimeTest::deliversChangesMatchingTheFilterOnly() {
    const QString ours = seedBusiness(*m_admin).id();
    const QString theirs = seedBusiness(*m_admin).id();
    BackendClient listener(m_server.baseUrl());
    // An administrator may read both businesses, so it is the filter, not access rights, that
    // keeps the other item out.
    mustRun(
        listener.adminAuthWithPassword(ZanoServerProcess::kAdminEmail, ZanoServerProcess::kAdminPassword));

    Received received;
    // Runs until the subscription is in place; a change made earlier could be missed.
    const auto id = runTask(listener.subscribe("items", "*", businessFilter(ours), received.callback()));
    QVERIFY2(id.ok(), qPrintable(id.errorText()));
    QVERIFY(listener.isRealtimeConnected());

    // Created first on purpose: if the filter let it through, "create:theirs" would stand at the
    // head of the list.
    seedItem(*m_admin, theirs, {{"name", "theirs"}});
    const BackendRecord item = seedItem(*m_admin, ours, {{"name", "ours"}});
    mustRun(m_admin->update("items", item.id(), {{"name", "ours v2"}}));
    mustRun(m_admin->deleteRecord("items", item.id()));

    // The delete event still carries the record's last state, hence "ours v2" and not an empty
    // name.
    QTRY_COMPARE(received.names(), (QStringList{"create:ours", "update:ours v2", "delete:ours v2"}));
    QCOMPARE(received.events.first().record.id(), item.id());
    QCOMPARE(received.events.first().record.getString("business_id"), ours);

    QVERIFY(runTask(listener.unsubscribe(*id.value)).ok());
    // This was the only subscription, and dropping the last one closes the stream.
    QVERIFY(!listener.isRealtimeConnected());
}

void RealtimeTest::userClientGetsItsOwnBusinessChanges() {
    const QString business = seedBusiness(*m_admin).id();
    const BackendRecord user = seedUser(*m_admin, business);
    BackendClient pb(m_server.baseUrl());
    // Signs in as an ordinary user, so delivery here also depends on what that account may read.
    mustRun(pb.authWithPassword("user", user.getString("email"), kSeedPassword));

    Received received;
    const auto id = runTask(pb.subscribe("items", "*", businessFilter(business), received.callback()));
    QVERIFY2(id.ok(), qPrintable(id.errorText()));
    seedItem(*m_admin, business, {{"name", "for staff"}});
    QTRY_COMPARE(received.names(), QStringList{"create:for staff"});
    mustRun(pb.unsubscribe(*id.value));
}

void RealtimeTest::droppingOneSubscriptionKeepsTheOthers() {
    const QString first = seedBusiness(*m_admin).id();
    const QString second = seedBusiness(*m_admin).id();
    BackendClient listener(m_server.baseUrl());
    mustRun(
        listener.adminAuthWithPassword(ZanoServerProcess::kAdminEmail, ZanoServerProcess::kAdminPassword));

    Received a, b, c;
    // Two listeners on the same key and one on another, set up at the same time.
    auto subscribeAll = [&]() -> QCoro::Task<QList<RealtimeSubscriptionId>> {
        // All three calls start before the first is awaited, so they overlap while the stream is
        // still being set up.
        auto ta = listener.subscribe("items", "*", businessFilter(first), a.callback());
        auto tb = listener.subscribe("items", "*", businessFilter(first), b.callback());
        auto tc = listener.subscribe("items", "*", businessFilter(second), c.callback());
        QList<RealtimeSubscriptionId> ids;
        // Operands of << are evaluated from left to right, so ids[0] belongs to a, ids[1] to b and
        // ids[2] to c. The unsubscribe calls below rely on this.
        ids << co_await ta << co_await tb << co_await tc;
        co_return ids;
    };
    // The coroutine reaches its captures through the lambda object, so the lambda must live until
    // the task is done; mustRun waits for that here.
    const QList<RealtimeSubscriptionId> ids = mustRun(subscribeAll());

    seedItem(*m_admin, first, {{"name", "one"}});
    seedItem(*m_admin, second, {{"name", "two"}});
    QTRY_COMPARE(c.names(), QStringList{"create:two"});
    QTRY_COMPARE(a.names(), QStringList{"create:one"});
    QTRY_COMPARE(b.names(), QStringList{"create:one"});

    // a and b share one key, so dropping a must not take the key away from b.
    mustRun(listener.unsubscribe(ids[0]));
    // c was alone on its key, so that key has no listener left, while the stream stays open for b.
    mustRun(listener.unsubscribe(ids[2]));
    QVERIFY(listener.isRealtimeConnected());
    // This item comes before the one for b. Once b has its event, an event for c would have been
    // sent already, which is why a plain comparison of a and c is enough afterwards.
    seedItem(*m_admin, second, {{"name", "two again"}});
    seedItem(*m_admin, first, {{"name", "one again"}});
    QTRY_COMPARE(b.names(), (QStringList{"create:one", "create:one again"}));
    QCOMPARE(a.names(), QStringList{"create:one"});
    QCOMPARE(c.names(), QStringList{"create:two"});

    mustRun(listener.unsubscribe(ids[1]));
    QVERIFY(!listener.isRealtimeConnected());
}

void RealtimeTest::reconnectsAfterServerRestart() {
    const QString business = seedBusiness(*m_admin).id();
    BackendClient listener(m_server.baseUrl());
    mustRun(
        listener.adminAuthWithPassword(ZanoServerProcess::kAdminEmail, ZanoServerProcess::kAdminPassword));
    Received received;
    const RealtimeSubscriptionId id =
        mustRun(listener.subscribe("items", "*", businessFilter(business), received.callback()));

    m_server.stop();
    // Waits until the loss has been noticed; otherwise the later check for a connection could pass
    // on the old one.
    QTRY_VERIFY(!listener.isRealtimeConnected());
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    // Allows 10 seconds, twice the usual limit of the QTRY macros, since both the restart and the
    // reconnect have to fit in.
    QTRY_VERIFY_WITH_TIMEOUT(listener.isRealtimeConnected(), 10000);

    // The subscription goes out again right after the new connect event; wait until it took.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The macro evaluates this lambda again at each try, so a new item is made until one
            // gets through. A single item made before the subscription was back would be missed
            // and the wait would end in failure.
            seedItem(*m_admin, business, {{"name", "after restart"}});
            QTest::qWait(200);
            return !received.events.isEmpty();
        }(),
        10000);
    // Several items may have been made by now, so the first event is checked and not the number of
    // them.
    QCOMPARE(received.events.first().record.getString("name"), QStringLiteral("after restart"));
    mustRun(listener.unsubscribe(id));
}

// Ordinary requests give up after a while without progress; the event stream is quiet for as long
// as nothing changes and must stay open.
void RealtimeTest::quietStreamOutlivesTheRequestTimeout() {
    const QString business = seedBusiness(*m_admin).id();
    BackendClient listener(m_server.baseUrl());
    // Set before the sign-in and the subscription, so the stream is opened with the short limit in
    // force. The quiet wait of 1200 below is four times as long.
    listener.setRequestTimeout(300);
    mustRun(
        listener.adminAuthWithPassword(ZanoServerProcess::kAdminEmail, ZanoServerProcess::kAdminPassword));
    Received received;
    const RealtimeSubscriptionId id =
        mustRun(listener.subscribe("items", "*", businessFilter(business), received.callback()));
    int streamsOpened = 0;
    QObject context;
    // Connected after the subscription is in place, so the GET that opened the stream is not
    // counted and a later one would mean a reconnect. The lambda takes only the first signal
    // argument, which Qt allows.
    connect(&listener, &BackendClient::requestStarted, &context, [&streamsOpened](const QByteArray& verb) {
        if (verb == "GET") ++streamsOpened;
    });

    QTest::qWait(1200);
    QVERIFY(listener.isRealtimeConnected());
    seedItem(*m_admin, business, {{"name", "after a quiet second"}});
    QTRY_COMPARE(received.names(), QStringList{"create:after a quiet second"});
    // isRealtimeConnected alone would also hold after a drop and a quick reconnect. No new GET
    // shows that it is still the first stream.
    QCOMPARE(streamsOpened, 0);
    mustRun(listener.unsubscribe(id));
}

QTEST_GUILESS_MAIN(RealtimeTest)
#include "realtime_test.moc"
