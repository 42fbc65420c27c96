/*
 * Tests the item feed of a business against a real server process: an admin client writes records,
 * and feeds opened from a signed-in service must announce the lists that follow. Server, cache
 * store and service are set up once and shared, so items of one test are still there for the next.
 * A test usually opens a feed, attaches a log at once, waits until the feed is live, then makes a
 * change and waits for a further list. The last two tests sign the shared service in to a business
 * of their own, so they have to stay behind those that read the first business through it.
 */
#include "backend_seed.h"
#include "core/config/env_file.h"
#include "core/services/pocketbase_service.h"
#include "core/services/pocketbase_service_items_feed.h"
#include "core/store/box_store.h"
#include "fake_connectivity.h"
#include "fault_proxy.h"
#include "log_capture.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every list a feed announced, as item names.
struct FeedLog {
    // Attach the log right after opening the feed, since lists announced before the connection are
    // not recorded. Declared after its feed, it is destroyed before it.
    explicit FeedLog(ItemsFeed* feed) {
        QObject::connect(feed, &ItemsFeed::itemsChanged, &context, [this](const QList<BackendRecord>& items) {
            QStringList names;
            for (const BackendRecord& item : items) names << item.getString("name");
            lists << names;
        });
    }
    // Receiver of the connection: when it is destroyed with the log, the connection ends, so the
    // lambda is not called with a dangling `this`.
    QObject context;
    // One entry per signal, so the size counts announcements. An announced empty list is still an
    // entry, unlike no announcement at all.
    QList<QStringList> lists;
};

}  // namespace

class ItemsFeedTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void deliversFirstListThenReloadsOnOwnBusinessChangesOnly();
    void deletedItemLeavesEveryOpenFeed();
    void closingOneFeedKeepsTheOthersLive();
    void failedFirstLoadIsOnlyLogged();
    void changesMadeWhileTheStreamWasDownArriveAfterReconnect();
    void subscriptionRefusedAtFirstIsSetUpOnceTheServerIsBack();
    void burstOfChangesIsCoalesced();

private:
    // Members are destroyed from the bottom up: the service goes before the store whose raw
    // pointer it was given, and the server process goes last.
    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
    QTemporaryDir m_storeDir;
    std::unique_ptr<BoxStore> m_store;
    FakeConnectivity m_connectivity;
    std::unique_ptr<PocketBaseService> m_service;
    QString m_business;
    QString m_businessCode;
    QString m_userEmail;
};

void ItemsFeedTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
    m_store = std::make_unique<BoxStore>(m_storeDir.path());
    m_store->openBox(PocketBaseService::kItemsCacheBox);
    auto config = std::make_shared<const EnvFile>(
        QMap<QString, QString>{{EnvFile::kPocketBaseUrlKey, m_server.baseUrl()}});
    m_service = std::make_unique<PocketBaseService>(config, m_connectivity, m_store.get());

    const BackendRecord business = seedBusiness(*m_admin);
    const BackendRecord user = seedUser(*m_admin, business.id());
    m_business = business.id();
    m_businessCode = business.getString("unique_code");
    m_userEmail = user.getString("email");
    // Sign in before a feed is opened; without it the first load fails with "Not authenticated",
    // as failedFirstLoadIsOnlyLogged shows.
    mustRun(m_service->login(m_businessCode, m_userEmail, kSeedPassword));
}

// Runs after each test, when its local feeds are already destroyed. A subscription still held on
// the shared service keeps the stream open and makes this wait time out.
void ItemsFeedTest::cleanup() {
    QTRY_VERIFY(!m_service->pb()->isRealtimeConnected());
}

void ItemsFeedTest::deliversFirstListThenReloadsOnOwnBusinessChangesOnly() {
    const QString other = seedBusiness(*m_admin).id();
    seedItem(*m_admin, m_business, {{"name", "first"}});

    std::unique_ptr<ItemsFeed> feed(m_service->itemsStream(m_business));
    FeedLog log(feed.get());
    // The exact match works because no earlier test has put items into this business; a test with
    // items placed before this one would break it.
    QTRY_COMPARE(log.lists, QList<QStringList>{{"first"}});
    // The first list and the subscription are waited for separately: a change made before the feed
    // is live might bring no event.
    QTRY_VERIFY(feed->isLive());

    // A change elsewhere must not cause a reload; the next list is the one for our own change.
    seedItem(*m_admin, other, {{"name", "elsewhere"}});
    seedItem(*m_admin, m_business, {{"name", "second"}});
    QTRY_COMPARE(log.lists.size(), 2);
    QCOMPARE(log.lists.last(), (QStringList{"second", "first"}));
    // Size 2 may be reached before a surplus reload arrives, so a late third list gets 300 ms to
    // show itself.
    QTest::qWait(300);
    QCOMPARE(log.lists.size(), 2);
}

void ItemsFeedTest::deletedItemLeavesEveryOpenFeed() {
    const BackendRecord doomed = seedItem(*m_admin, m_business, {{"name", "doomed"}});
    std::unique_ptr<ItemsFeed> one(m_service->itemsStream(m_business));
    std::unique_ptr<ItemsFeed> two(m_service->itemsStream(m_business));
    FeedLog logOne(one.get());
    FeedLog logTwo(two.get());
    QTRY_VERIFY(one->isLive() && two->isLive());
    QTRY_VERIFY(!logOne.lists.isEmpty() && !logTwo.lists.isEmpty());
    QVERIFY(logOne.lists.last().contains("doomed"));
    // Earlier tests leave items and the number of lists so far is not fixed, so progress is
    // measured from here: with 1 list seen, the wait below needs at least 2.
    const qsizetype seenOne = logOne.lists.size();
    const qsizetype seenTwo = logTwo.lists.size();

    mustRun(m_admin->deleteRecord("items", doomed.id()));
    QTRY_VERIFY(logOne.lists.size() > seenOne && logTwo.lists.size() > seenTwo);
    QVERIFY(!logOne.lists.last().contains("doomed"));
    QVERIFY(!logTwo.lists.last().contains("doomed"));
}

void ItemsFeedTest::closingOneFeedKeepsTheOthersLive() {
    std::unique_ptr<ItemsFeed> staying(m_service->itemsStream(m_business));
    std::unique_ptr<ItemsFeed> leaving(m_service->itemsStream(m_business));
    FeedLog stayingLog(staying.get());
    FeedLog leavingLog(leaving.get());
    QTRY_VERIFY(staying->isLive() && leaving->isLive());
    QTRY_VERIFY(!stayingLog.lists.isEmpty() && !leavingLog.lists.isEmpty());

    leaving->close();
    // Counted after close(), so a single list delivered to the closed feed from here on fails the
    // comparison below.
    const qsizetype leftWith = leavingLog.lists.size();
    const qsizetype before = stayingLog.lists.size();
    seedItem(*m_admin, m_business, {{"name", "after close"}});
    QTRY_VERIFY(stayingLog.lists.size() > before);
    // Lists are newest first, so the new item leads even though items of earlier tests are still
    // in the list.
    QCOMPARE(stayingLog.lists.last().first(), QStringLiteral("after close"));
    QCOMPARE(leavingLog.lists.size(), leftWith);
    // Both feeds share the service's one realtime connection, which has to outlive the first close
    // while the other feed still needs it.
    QVERIFY(m_service->pb()->isRealtimeConnected());
}

void ItemsFeedTest::failedFirstLoadIsOnlyLogged() {
    PocketBaseService signedOut(std::make_shared<const EnvFile>(
                                    QMap<QString, QString>{{EnvFile::kPocketBaseUrlKey, m_server.baseUrl()}}),
                                m_connectivity, nullptr);
    // Starts capturing before the feed is opened, so that the message of its first load cannot be
    // missed.
    LogCapture log;
    std::unique_ptr<ItemsFeed> feed(signedOut.itemsStream(m_business));
    FeedLog lists(feed.get());
    QTRY_COMPARE(log.countStartingWith("itemsStream initial load error: Not authenticated"), 1);
    QVERIFY(lists.lists.isEmpty());
    // An open feed holds the stream, so it goes first. The wait is done here because cleanup()
    // looks at the shared service and not at this local one.
    feed.reset();
    QTRY_VERIFY(!signedOut.pb()->isRealtimeConnected());
}

// The stream breaks (the server restarts, or ends a stream idle for five minutes) and changes made
// before it is back come with no event: the feed reads the list once it is live again.
void ItemsFeedTest::changesMadeWhileTheStreamWasDownArriveAfterReconnect() {
    // Only the device goes through the proxy. The admin client talks to the server directly and
    // can still write while the device is cut off.
    FaultProxy proxy(m_server.port());
    PocketBaseService device(std::make_shared<const EnvFile>(
                                 QMap<QString, QString>{{EnvFile::kPocketBaseUrlKey, proxy.baseUrl()}}),
                             m_connectivity, m_store.get());
    mustRun(device.login(m_businessCode, m_userEmail, kSeedPassword));
    std::unique_ptr<ItemsFeed> feed(device.itemsStream(m_business));
    FeedLog log(feed.get());
    QTRY_VERIFY(feed->isLive());
    QTRY_COMPARE(log.lists.size(), 1);

    // Refuse first, then cut: in the other order a quick reconnect could slip in between and the
    // stream would not stay down.
    proxy.setRefusing(true);
    proxy.cutAllConnections();
    QTRY_VERIFY(!device.pb()->isRealtimeConnected());
    // Created once the drop has been seen, so no event can have carried it to the feed.
    seedItem(*m_admin, m_business, {{"name", "made while away"}});
    QTest::qWait(300);
    QCOMPARE(log.lists.size(), 1);

    proxy.setRefusing(false);
    // The test does not trigger the reconnect, the client picks the moment, hence more time than
    // the default five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(device.pb()->isRealtimeConnected(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(log.lists.size() == 2, 10000);
    QCOMPARE(log.lists.last().first(), QStringLiteral("made while away"));
    feed.reset();
    QTRY_VERIFY(!device.pb()->isRealtimeConnected());
}

// A feed made while the server is down cannot subscribe: it tries again, with growing pauses, and
// once the server has restarted it is live and reads the list it could not read at first.
void ItemsFeedTest::subscriptionRefusedAtFirstIsSetUpOnceTheServerIsBack() {
    // A business of its own keeps the items of earlier tests out, so the list after the restart
    // can be compared exactly.
    const QString business = seedBusiness(*m_admin).id();
    const BackendRecord user = seedUser(*m_admin, business);
    seedItem(*m_admin, business, {{"name", "before the restart"}});
    mustRun(m_service->login(mustRun(m_admin->getOne("businesses", business)).getString("unique_code"),
                             user.getString("email"), kSeedPassword));
    // The login above needs the server, so the stop comes after it and before the feed is made.
    m_server.stop();
    LogCapture log;
    std::unique_ptr<ItemsFeed> feed(m_service->itemsStream(business));
    FeedLog lists(feed.get());
    // One message would show the first failure; the second proves that the feed tried again by
    // itself. The long timeout leaves room for the pauses between tries.
    QTRY_VERIFY_WITH_TIMEOUT(log.countStartingWith("itemsStream subscribe setup error: ") >= 2, 20000);
    QVERIFY(!feed->isLive());
    QVERIFY(lists.lists.isEmpty());

    QString error;
    // Address and data have to survive the restart: the service still uses the base URL from
    // initTestCase, and the item made before the stop is expected below.
    QVERIFY2(m_server.start(&error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(feed->isLive(), 20000);
    QTRY_COMPARE(lists.lists.size(), 1);
    QCOMPARE(lists.lists.last(), QStringList({"before the restart"}));
    // Live: a change on the server reaches the feed.
    seedItem(*m_admin, business, {{"name", "after the restart"}});
    QTRY_VERIFY_WITH_TIMEOUT(lists.lists.last().contains("after the restart"), 10000);
    feed.reset();
    QTRY_VERIFY(!m_service->pb()->isRealtimeConnected());
}

void ItemsFeedTest::burstOfChangesIsCoalesced() {
    const QString business = seedBusiness(*m_admin).id();
    const BackendRecord user = seedUser(*m_admin, business);
    mustRun(m_service->login(mustRun(m_admin->getOne("businesses", business)).getString("unique_code"),
                             user.getString("email"), kSeedPassword));
    std::unique_ptr<ItemsFeed> feed(m_service->itemsStream(business));
    FeedLog log(feed.get());
    // The first list is in before the counter is connected, so its read is not counted.
    QTRY_VERIFY(feed->isLive() && !log.lists.isEmpty());

    int reads = 0;
    QObject counter;
    const QString itemsPath = "/api/collections/items/records";
    // Counts list reads of the service's own client; the creations run through the admin client.
    // `counter` is destroyed before the feed, which ends the connection while the captured locals
    // still exist.
    connect(
        m_service->pb(), &BackendClient::requestStarted, &counter,
        [&](const QByteArray& verb, const QString& path) { reads += verb == "GET" && path == itemsPath; });

    // Thirty changes at once: each one reloading the whole list would read it thirty times.
    constexpr int kBurst = 30;
    // QCoro tasks start when they are called, so the creations are under way together. None is
    // awaited: the list reaching thirty items is what shows that they succeeded.
    std::vector<QCoro::Task<BackendRecord>> creations;
    for (int i = 0; i < kBurst; ++i)
        creations.push_back(
            m_admin->create("items", {{"business_id", business}, {"name", QString::number(i)}}));
    QTRY_COMPARE_WITH_TIMEOUT(log.lists.last().size(), kBurst, 10000);
    QTest::qWait(300);
    QCOMPARE(log.lists.last().size(), kBurst);
    // With a burst of 30 the limit is 15: 14 reads pass, 15 fail.
    QVERIFY2(reads < kBurst / 2, qPrintable(QString::number(reads)));
}

QTEST_GUILESS_MAIN(ItemsFeedTest)
#include "items_feed_test.moc"
