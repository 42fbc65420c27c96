/*
 * Checks what the cart actions do to a CartProvider and which audit entries they leave on a real
 * server. Lowering a quantity changes the cart first and records it afterwards, removing a line
 * records first and removes afterwards, and raising a quantity records nothing. Server, store,
 * service, session and cart are shared by all tests; init() gives each test a new business, a new
 * user and the same cart, and the tests sign in themselves.
 */
#include "providers/cart_actions.h"
#include "backend_seed.h"
#include "core/config/env_file.h"
#include "core/services/pocketbase_service.h"
#include "core/store/box_store.h"
#include "fake_connectivity.h"
#include "log_capture.h"
#include "providers/auth_provider.h"
#include "providers/cart_provider.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The server address is the only setting given to the service.
std::shared_ptr<const EnvFile> configFor(const QString& url) {
    return std::make_shared<const EnvFile>(QMap<QString, QString>{{EnvFile::kPocketBaseUrlKey, url}});
}

// itemId:quantity for every line, in cart order.
QStringList contents(const CartProvider& cart) {
    QStringList lines;
    for (const CartItem& item : cart.items())
        lines << QStringLiteral("%1:%2").arg(item.itemId).arg(item.quantity);
    return lines;
}

}  // namespace

class CartActionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void minusLowersFirstThenRecordsTheChange();
    void plusStopsAtTheStockWithoutAnEntry();
    void deleteRecordsTheLineBeforeRemovingIt();
    void withoutSessionTheCartChangesButNothingIsRecorded();

private:
    // The business's audit entries in text order, each as "action details-json user_email user".
    QStringList auditEntries();
    void signIn();

    // Destruction runs in reverse order: the session goes before the service and store it uses,
    // and the store before the temporary directory that holds its files.
    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
    BackendRecord m_business;
    BackendRecord m_user;
    QTemporaryDir m_storeHome;
    FakeConnectivity m_connectivity;
    std::unique_ptr<BoxStore> m_store;
    std::unique_ptr<PocketBaseService> m_service;
    std::unique_ptr<AuthProvider> m_session;
    CartProvider m_cart;
};

// The order matters: the service needs the address of the running server, and the session needs
// both the service and a box opened from the store.
void CartActionsTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
    m_store = std::make_unique<BoxStore>(m_storeHome.path());
    m_service =
        std::make_unique<PocketBaseService>(configFor(m_server.baseUrl()), m_connectivity, m_store.get());
    m_session = std::make_unique<AuthProvider>(*m_service, m_connectivity,
                                               &m_store->openBox(AuthProvider::kAuthBoxName));
}

void CartActionsTest::init() {
    // Every test starts with its own business, so its audit entries are its own.
    m_business = seedBusiness(*m_admin);
    m_user = seedUser(*m_admin, m_business.id(), {{"role", "staff"}});
    // The cart outlives each test, so the lines of the previous one have to go first.
    m_cart.clearCart();
    // The second gin is merged into the first line, which gives "gin:2" with a stock of 3. With
    // the soda, every test starts from gin:2, soda:1.
    m_cart.addItem(CartItem("gin", "Gin 750ml", 1250.0, 1, 3));
    m_cart.addItem(CartItem("gin", "Gin 750ml", 1250.0, 1, 3));
    m_cart.addItem(CartItem("soda", "Soda", 60.0, 1, 10));
}

// Since init() does not log out, this login may follow the session of an earlier test and must
// replace it, or entries would not belong to the new business.
void CartActionsTest::signIn() {
    QVERIFY(mustRun(
        m_session->login(m_business.getString("unique_code"), m_user.getString("email"), kSeedPassword)));
}

QStringList CartActionsTest::auditEntries() {
    // One page of 50 is enough, as a test here leaves two entries at the most.
    const ResultList page = mustRun(m_admin->getList(
        "audit_logs",
        ListOptions(1, 50, PocketBaseService::filterEquals("business_id", m_business.id()), "created")));
    QStringList entries;
    // The join is applied before the <<, so each entry is added as one string and not as four.
    for (const BackendRecord& entry : page.items)
        entries << QStringList{entry.getString("action"), entry.getString("details"),
                               entry.getString("user_email"), entry.getString("user")}
                       .join(' ');
    // Entries written within the same millisecond have no order on the server.
    entries.sort();
    return entries;
}

void CartActionsTest::minusLowersFirstThenRecordsTheChange() {
    signIn();
    const QString email = m_user.getString("email");
    // The task is kept without being run yet, which allows a look at the cart between the change
    // and the entry.
    auto first = CartActions::decreaseQuantity(m_cart, *m_session, *m_service, "gin");
    // The quantity changed before the entry is written.
    QCOMPARE(contents(m_cart), (QStringList{"gin:1", "soda:1"}));
    mustRun(std::move(first));
    // Goes from 1 to 0, which drops the line from the cart but is still recorded as a change to 0.
    mustRun(CartActions::decreaseQuantity(m_cart, *m_session, *m_service, "gin"));
    QCOMPARE(contents(m_cart), (QStringList{"soda:1"}));
    mustRun(CartActions::decreaseQuantity(m_cart, *m_session, *m_service, "gin"));  // no line any more

    const QString by = ' ' + email + ' ' + m_user.id();
    // The entries are sorted as text, so the later change to 0 comes before the earlier change to
    // 1. Keys inside the details are in alphabetical order. The third call found no line and left
    // no entry.
    QCOMPARE(auditEntries(),
             (QStringList{R"(decrease_cart_quantity {"item_id":"gin","item_name":"Gin 750ml",)"
                          R"("new_quantity":0,"old_quantity":1})" +
                              by,
                          R"(decrease_cart_quantity {"item_id":"gin","item_name":"Gin 750ml",)"
                          R"("new_quantity":1,"old_quantity":2})" +
                              by}));
}

// Gin goes from 2 to 3 at the first call and the other two change nothing; an unknown id is
// ignored. Signing in first makes sure that the missing entries are not due to a missing session.
void CartActionsTest::plusStopsAtTheStockWithoutAnEntry() {
    signIn();
    for (int i = 0; i < 3; ++i) CartActions::increaseQuantity(m_cart, "gin");
    CartActions::increaseQuantity(m_cart, "missing");
    QCOMPARE(contents(m_cart), (QStringList{"gin:3", "soda:1"}));
    QCOMPARE(auditEntries(), QStringList());
}

void CartActionsTest::deleteRecordsTheLineBeforeRemovingIt() {
    signIn();
    // The task is held back here as well, this time to see that the cart is still unchanged.
    auto removal = CartActions::removeLine(m_cart, *m_session, *m_service, "gin");
    // While the entry is being written the line is still there.
    QCOMPARE(contents(m_cart), (QStringList{"gin:2", "soda:1"}));
    mustRun(std::move(removal));
    QCOMPARE(contents(m_cart), (QStringList{"soda:1"}));
    // The line is gone by now, so this call must succeed without adding a second entry.
    mustRun(CartActions::removeLine(m_cart, *m_session, *m_service, "gin"));

    QCOMPARE(auditEntries(),
             (QStringList{R"(remove_from_cart {"item_id":"gin","item_name":"Gin 750ml","quantity":2} )" +
                          m_user.getString("email") + ' ' + m_user.id()}));
}

// A missing session must not block the cart: gin goes from 2 to 1 and soda disappears. Each of the
// two actions logs one skipped entry and finishes without an error.
void CartActionsTest::withoutSessionTheCartChangesButNothingIsRecorded() {
    signIn();
    m_session->logout();
    LogCapture log;
    mustRun(CartActions::decreaseQuantity(m_cart, *m_session, *m_service, "gin"));
    mustRun(CartActions::removeLine(m_cart, *m_session, *m_service, "soda"));
    QCOMPARE(contents(m_cart), (QStringList{"gin:1"}));
    QCOMPARE(log.countStartingWith("⚠️ Skipping audit log: auth data not available"), 2);
    QCOMPARE(auditEntries(), QStringList());
}

QTEST_GUILESS_MAIN(CartActionsTest)
#include "cart_actions_test.moc"
