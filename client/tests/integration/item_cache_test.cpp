/*
 * Checks how getItems() of PocketBaseService chooses between a real server and the item cache kept
 * in a box on disk. Online, the server's list is returned and replaces the cached one; offline, or
 * when the server cannot be reached, the cache answers. The tests switch the reported
 * connectivity, stop the server, damage the cache or void the sign-in, and then compare both the
 * returned list and the cached one. Server, store and service are shared, so init() and cleanup()
 * undo those changes, and a new business per test gives it a cache entry of its own.
 */
#include "backend_seed.h"
#include "core/config/env_file.h"
#include "core/services/pocketbase_service.h"
#include "core/store/box_store.h"
#include "fake_connectivity.h"
#include "full_disk_box.h"
#include "log_capture.h"
#include "models/item_model.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {

std::shared_ptr<const EnvFile> configFor(const QString& url) {
    return std::make_shared<const EnvFile>(QMap<QString, QString>{{EnvFile::kPocketBaseUrlKey, url}});
}

// Keeps the order of the records, so comparing ids also checks newest first.
QStringList idsOf(const QList<BackendRecord>& records) {
    QStringList ids;
    for (const BackendRecord& record : records) ids << record.id();
    return ids;
}

// The bottle item every cache comparison uses: custom data and the bottle fields set.
QJsonObject bottleFields() {
    // The fractional price and the nested object are values that could change on the way through
    // stored text. The custom data is also read back from here as the expected value.
    return QJsonObject{{"name", "Gin"},
                       {"price", 1250.5},
                       {"cost_price", 800},
                       {"stock_qty", 12},
                       {"barcode", "600123"},
                       {"category", "liquor_store"},
                       {"item_type", "bottle"},
                       {"shots_per_bottle", 25},
                       {"custom_data", QJsonObject{{"abv", 40}, {"expiry_date", "2027-01-31"}}}};
}

}  // namespace

class ItemCacheTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void notAuthenticated();
    void onlineFetchIsCachedInFullJsonForm();
    void offlineServesTheCacheWithoutAsking();
    void offlineIsPerBusiness();
    void serverDownFallsBackToCache();
    void serverDownWithEmptyCacheFails();
    void sixHundredItemsAreAllReadNewestFirst();
    void closedBoxSkipsTheCache();
    void unwritableCacheStillGivesTheFreshList();
    void unreadableCacheReachesTheCaller();
    void refusedTokenNeverReplacesTheCache_data();
    void refusedTokenNeverReplacesTheCache();

private:
    // A business with a signed-in user on m_service.
    QString signInNewBusiness();

    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
    // Declared before the store, so that it is destroyed after it and the directory outlives the
    // open box.
    QTemporaryDir m_storeDir;
    std::unique_ptr<BoxStore> m_store;
    // The service reads this object at each call, so switching it in the middle of a test takes
    // effect on the next getItems().
    FakeConnectivity m_connectivity;
    std::unique_ptr<PocketBaseService> m_service;
};

void ItemCacheTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
    m_store = std::make_unique<BoxStore>(m_storeDir.path());
    // The service does not open this box itself: without an open box it skips the cache, and most
    // tests here would fail.
    m_store->openBox(PocketBaseService::kItemsCacheBox);
    m_service =
        std::make_unique<PocketBaseService>(configFor(m_server.baseUrl()), m_connectivity, m_store.get());
}

// Tests that go offline do not switch back themselves.
void ItemCacheTest::init() {
    m_connectivity.setOnline();
}

// Ends the session, so the next test has to sign in again, and restarts the server for tests that
// stopped it. The service and the admin client keep the address from initTestCase(), so the server
// has to come back at the same one.
void ItemCacheTest::cleanup() {
    m_service->logout();
    if (!m_server.isRunning()) QVERIFY(m_server.start());
}

QString ItemCacheTest::signInNewBusiness() {
    const BackendRecord business = seedBusiness(*m_admin);
    const BackendRecord user = seedUser(*m_admin, business.id());
    mustRun(m_service->login(business.getString("unique_code"), user.getString("email"), kSeedPassword));
    return business.id();
}

void ItemCacheTest::notAuthenticated() {
    // Nobody is signed in here, so the call fails on the missing session and the made-up business
    // id plays no part.
    QCOMPARE(runTask(m_service->getItems("any")).errorText(), QStringLiteral("Not authenticated"));
}

void ItemCacheTest::onlineFetchIsCachedInFullJsonForm() {
    const QString business = signInNewBusiness();
    const BackendRecord plain = seedItem(*m_admin, business, {{"name", "Soap"}, {"price", 50}});
    const BackendRecord bottle = seedItem(*m_admin, business, bottleFields());

    // The bottle was created last and therefore comes first.
    const QList<BackendRecord> items = mustRun(m_service->getItems(business));
    QCOMPARE(idsOf(items), (QStringList{bottle.id(), plain.id()}));

    // The key is spelled out on purpose of comparison: with another prefix, lists already stored
    // on a device would no longer be found.
    QCOMPARE(PocketBaseService::_itemCacheKey(business), "items_cache_" + business);
    const QString stored =
        m_store->box(PocketBaseService::kItemsCacheBox)->get("items_cache_" + business).toString();
    // The cache holds one JSON array as text, made of each record's own JSON in list order, with
    // nothing but commas between them.
    QCOMPARE(stored.toUtf8(), '[' + bottle.toJsonText() + ',' + plain.toJsonText() + ']');
    // The id leads, followed by the creation time. Sorted keys, as QJsonObject writes them, would
    // have put "barcode" in front.
    QVERIFY(stored.startsWith(R"([{"id":")" + bottle.id() + R"(","created":")"));

    // What the cache gives back reads exactly like what the server gave.
    const QList<BackendRecord> cached = m_service->_getCachedItems(business);
    QCOMPARE(cached, items);
    const ItemModel fresh = ItemModel::fromRecord(items.first().toJson());
    const ItemModel fromCache = ItemModel::fromRecord(cached.first().toJson());
    QCOMPARE(fromCache.name(), fresh.name());
    // Price, custom data and shots are compared with the seeded values, not with the fresh model,
    // so a field lost in both models would still be noticed.
    QCOMPARE(fromCache.price(), 1250.5);
    QCOMPARE(fromCache.costPrice(), fresh.costPrice());
    QCOMPARE(fromCache.stockQty(), fresh.stockQty());
    QCOMPARE(fromCache.barcode(), fresh.barcode());
    QCOMPARE(fromCache.customData(), bottleFields().value("custom_data").toObject());
    QCOMPARE(fromCache.itemType(), fresh.itemType());
    QCOMPARE(fromCache.shotsPerBottle(), std::optional<qint64>(25));
    QCOMPARE(fromCache.expiryDate(), fresh.expiryDate());
}

// The second item exists on the server but not in the cache. Getting only the first one back, with
// no request counted, shows that the server was left alone.
void ItemCacheTest::offlineServesTheCacheWithoutAsking() {
    const QString business = signInNewBusiness();
    const BackendRecord first = seedItem(*m_admin, business);
    mustRun(m_service->getItems(business));
    seedItem(*m_admin, business);  // not fetched: the cache keeps the earlier list

    m_connectivity.setOffline();
    int requests = 0;
    // Declared after the counter and so destroyed before it. That ends the connection while the
    // captured reference is still valid; the client itself lives on after the test.
    QObject context;
    for (BackendClient* client : {m_service->pb()})
        connect(client, &BackendClient::requestStarted, &context, [&requests] { ++requests; });
    const QList<BackendRecord> offline = mustRun(m_service->getItems(business));
    QCOMPARE(idsOf(offline), QStringList{first.id()});
    QCOMPARE(requests, 0);
}

// A business that was never fetched gets an empty list when offline, neither an error nor the
// cached items of the other business. Seeding it still works, because the admin client does not
// look at m_connectivity.
void ItemCacheTest::offlineIsPerBusiness() {
    const QString business = signInNewBusiness();
    seedItem(*m_admin, business);
    mustRun(m_service->getItems(business));
    m_connectivity.setOffline();
    const auto other = runTask(m_service->getItems(seedBusiness(*m_admin).id()));
    QVERIFY2(other.ok(), qPrintable(other.errorText()));
    QVERIFY(other.value->isEmpty());
}

void ItemCacheTest::serverDownFallsBackToCache() {
    const QString business = signInNewBusiness();
    const BackendRecord item = seedItem(*m_admin, business);
    mustRun(m_service->getItems(business));

    // Left stopped on purpose of the test; cleanup() starts it again.
    m_server.stop();
    // The device still reports a connection: the server is tried, then the cache answers.
    LogCapture log;
    const auto items = runTask(m_service->getItems(business));
    QVERIFY2(items.ok(), qPrintable(items.errorText()));
    QCOMPARE(idsOf(*items.value), QStringList{item.id()});
    // The failure is still logged once, although the caller gets a normal list.
    QCOMPARE(log.countStartingWith("Failed to fetch items: Cannot reach the server at "), 1);
}

// Nothing was fetched for this business, so there is no cache to fall back on. Unlike the offline
// case, which gives an empty list, the caller then gets the error.
void ItemCacheTest::serverDownWithEmptyCacheFails() {
    const QString business = signInNewBusiness();
    m_server.stop();
    const QString error = runTask(m_service->getItems(business)).errorText();
    // Only the beginning and the end of the message are compared; the part between them is the
    // network error, whose wording can differ between systems.
    QVERIFY2(error.startsWith("Failed to fetch items: Cannot reach the server at 127.0.0.1:" +
                              QString::number(m_server.port()) + ": "),
             qPrintable(error));
    QVERIFY2(error.endsWith(". Check the connection and try again."), qPrintable(error));
}

void ItemCacheTest::sixHundredItemsAreAllReadNewestFirst() {
    // More than one page of the server: every item must be reachable, not just the newest page.
    const QString business = signInNewBusiness();
    for (int i = 0; i < 600; ++i) seedItem(*m_admin, business, {{"name", QString::number(i)}});
    const QList<BackendRecord> all =
        mustRun(m_admin->getFullList("items", "business_id = \"" + business + '"'));
    QCOMPARE(all.size(), 600);

    const QList<BackendRecord> fetched = mustRun(m_service->getItems(business));
    QCOMPARE(fetched.size(), 600);
    const QStringList fetchedIds = idsOf(fetched);
    const QStringList allIds = idsOf(all);
    // Equal sets together with equal sizes mean that no item is missing and none came twice, as
    // could happen where pages meet. Order is left out, since the admin's list was not asked for
    // in any order.
    QCOMPARE(QSet<QString>(fetchedIds.begin(), fetchedIds.end()),
             QSet<QString>(allIds.begin(), allIds.end()));
    // Neighbours may share a creation time, so equal values are accepted.
    for (qsizetype i = 1; i < fetched.size(); ++i) QVERIFY(fetched[i - 1].created() >= fetched[i].created());

    m_connectivity.setOffline();
    // The whole list of 600 must have reached the cache too, in the same order.
    QCOMPARE(mustRun(m_service->getItems(business)), fetched);
}

// Uses its own service without a store. The online call returns the item and logs that caching was
// skipped; the offline call then gives an empty list and logs a different line, although the
// server does have an item.
void ItemCacheTest::closedBoxSkipsTheCache() {
    PocketBaseService withoutBox(configFor(m_server.baseUrl()), m_connectivity, nullptr);
    const BackendRecord business = seedBusiness(*m_admin);
    const BackendRecord user = seedUser(*m_admin, business.id());
    seedItem(*m_admin, business.id());
    mustRun(withoutBox.login(business.getString("unique_code"), user.getString("email"), kSeedPassword));

    LogCapture log;
    QCOMPARE(mustRun(withoutBox.getItems(business.id())).size(), 1);
    QCOMPARE(log.countStartingWith("PocketBaseService: items_cache box is not open; skipping cache"), 1);
    m_connectivity.setOffline();
    QVERIFY(mustRun(withoutBox.getItems(business.id())).isEmpty());
    QCOMPARE(log.countStartingWith("PocketBaseService: items_cache box is not open; returning empty cache"),
             1);
}

// The cache holds only the first item when writing starts to fail. The caller must still get both,
// the failure is only logged, and the earlier cache entry has to stay readable as it was.
void ItemCacheTest::unwritableCacheStillGivesTheFreshList() {
    const QString business = signInNewBusiness();
    const BackendRecord first = seedItem(*m_admin, business);
    mustRun(m_service->getItems(business));
    const BackendRecord second = seedItem(*m_admin, business);

    LogCapture log;
    {
        // Writes to the box fail only within this block, so later tests can cache again.
        FullDiskBox fullDisk(*m_store->box(PocketBaseService::kItemsCacheBox));
        QVERIFY(fullDisk.isActive());
        QCOMPARE(idsOf(mustRun(m_service->getItems(business))), (QStringList{second.id(), first.id()}));
    }
    QCOMPARE(log.countStartingWith("⚠️ PocketBaseService: items could not be cached: Could not write "),
             1);
    QCOMPARE(idsOf(m_service->_getCachedItems(business)), QStringList{first.id()});
}

void ItemCacheTest::unreadableCacheReachesTheCaller() {
    const QString business = signInNewBusiness();
    Box* box = m_store->box(PocketBaseService::kItemsCacheBox);
    // Offline, the cache is the only source, so its error has nothing to hide behind.
    m_connectivity.setOffline();
    // Four ways to be unreadable: text that is not JSON, an object in place of the array, an array
    // whose element is not an object, and a number in place of text.
    for (const QVariant& value : {QVariant(QStringLiteral("not json")), QVariant(QStringLiteral("{\"a\":1}")),
                                  QVariant(QStringLiteral("[1]")), QVariant(qint64(7))}) {
        box->put(PocketBaseService::_itemCacheKey(business), value);
        const QString error = runTask(m_service->getItems(business)).errorText();
        QVERIFY2(error.startsWith("The cached items of business " + business + " are unreadable: "),
                 qPrintable(error));
    }
    // The box is shared with the other tests, so the last bad value is taken out again.
    box->deleteKey(PocketBaseService::_itemCacheKey(business));
}

// The server reads a token it no longer accepts as a guest's, and a guest's item list is empty.
// Such an answer must neither be shown nor replace the cache.
void ItemCacheTest::refusedTokenNeverReplacesTheCache_data() {
    QTest::addColumn<QString>("passwordNow");
    QTest::addColumn<QString>("answeredBy");
    // Changed and changed back: the token is voided, the session's password still opens the account.
    QTest::newRow("token voided: signs in again") << QString(kSeedPassword) << "server";
    QTest::newRow("password changed by the owner: the cache answers, the session ends") << "new-secret-789"
                                                                                        << "cache";
}

// Both rows end with a token the server no longer accepts, and differ in whether the session's
// password still works. If it does, the service signs in again and returns the server's list; if
// not, the cached list is returned and the session ends.
void ItemCacheTest::refusedTokenNeverReplacesTheCache() {
    QFETCH(QString, passwordNow);
    QFETCH(QString, answeredBy);
    const BackendRecord business = seedBusiness(*m_admin);
    const BackendRecord user = seedUser(*m_admin, business.id());
    mustRun(m_service->login(business.getString("unique_code"), user.getString("email"), kSeedPassword));
    const BackendRecord first = seedItem(*m_admin, business.id());
    QCOMPARE(idsOf(mustRun(m_service->getItems(business.id()))), QStringList{first.id()});
    // Added after the cache was filled, which makes the two sources distinguishable: the server
    // has second and first, the cache only first.
    const BackendRecord second = seedItem(*m_admin, business.id());

    // The service's token stays unexpired, but the server no longer takes it.
    for (const QString& password : {QStringLiteral("between-secret-456"), passwordNow})
        mustRun(m_admin->update("user", user.id(), {{"password", password}, {"passwordConfirm", password}}));
    // The service still counts itself as signed in, so the refusal can only be discovered while
    // getItems() runs.
    QVERIFY(m_service->isLoggedIn());
    // Connected after the login, so it counts just what getItems() causes.
    QSignalSpy lost(m_service.get(), &PocketBaseService::signInLost);

    const auto items = runTask(m_service->getItems(business.id()));
    QVERIFY2(items.ok(), qPrintable(items.errorText()));
    const QStringList fromServer{second.id(), first.id()};
    const QStringList expected = answeredBy == "server" ? fromServer : QStringList{first.id()};
    QCOMPARE(idsOf(*items.value), expected);
    // The cache has to match the returned list in both rows: updated after the new sign-in,
    // untouched when the session is lost. An empty guest list must not appear in either.
    QCOMPARE(idsOf(m_service->_getCachedItems(business.id())), expected);
    QCOMPARE(lost.size(), answeredBy == "server" ? 0 : 1);
    QCOMPARE(m_service->isLoggedIn(), answeredBy == "server");
}

QTEST_GUILESS_MAIN(ItemCacheTest)
#include "item_cache_test.moc"
