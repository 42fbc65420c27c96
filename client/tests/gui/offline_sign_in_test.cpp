#include "app_under_test.h"
#include "core/services/offline_sign_in_store.h"
#include "core/services/pending_sales_retry.h"
#include "core/store/box.h"
#include "features/home/home_screen.h"
#include "features/staff/staff_home_screen.h"
#include "modal_helpers.h"
#include "providers/offline_reconnect.h"
#include "ui/list_screen.h"

#include <QDirIterator>
#include <QFile>

// A till restarted while its server is down: the person last signed in on it signs in again with
// the same business code, e-mail and password, sells into the queue, and the till goes back online
// by itself once the server answers. Through the real screens, against a real server that the
// tests stop and start.
class OfflineSignInTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void restartWithTheServerDownSellsOfflineAndGoesBackOnline();
    void offlineSignInRefusals_data();
    void offlineSignInRefusals();
    void aPasswordChangedMeanwhileEndsTheOfflineSession();

private:
    struct Shop {
        BackendRecord business;
        BackendRecord staff;
        BackendRecord rice;
        QString code() const { return business.getString("unique_code"); }
        QString email() const { return staff.getString("email"); }
    };

    Shop newShop() {
        Shop shop;
        shop.business = seedBusiness(*m_admin, {{"business_name", "Duka " + uniqueTag()},
                                                {"category", "general_store"},
                                                {"country", "Kenya"},
                                                {"currency_code", "KES"}});
        shop.staff = seedUser(*m_admin, shop.business.id(), {{"name", "Wanjiru"}});
        shop.rice =
            seedItem(*m_admin, shop.business.id(), {{"name", "Rice 2kg"}, {"stock_qty", 10}, {"price", 320}});
        // The till sells from Main Store, which holds 4 of the 10; Westlands holds the rest.
        for (const auto& [name, quantity] : {std::pair{"Main Store", 4}, std::pair{"Westlands", 6}}) {
            const BackendRecord branch = mustRun(m_admin->create(
                "branches",
                {{"business_id", shop.business.id()}, {"branch_name", name}, {"is_active", true}}));
            mustRun(m_admin->create("stock", {{"business_id", shop.business.id()},
                                              {"item_id", shop.rice.id()},
                                              {"branch_id", branch.id()},
                                              {"quantity_on_hand", quantity}}));
        }
        return shop;
    }

    // The selling screen once it shows the shop's one item and the till knows its branch.
    static StaffHomeScreen* sellingScreen(AppUnderTest& app) {
        if (!QTest::qWaitFor([&] { return app.screen() && app.screen()->objectName() == "homeScreen"; },
                             30000))
            return nullptr;
        auto* home = qobject_cast<StaffHomeScreen*>(qobject_cast<HomeScreen*>(app.screen())->body());
        if (!home || !QTest::qWaitFor([&] { return home->list()->records().size() == 1; }, 30000))
            return nullptr;
        if (!QTest::qWaitFor([&] { return app.context->till.hasRead(); }, 30000)) return nullptr;
        return home;
    }

    // Signs the staff member in while the server answers, on a till whose store is `store`, and
    // leaves the till as a restart would find it.
    void signInOnline(const Shop& shop, const QString& store, bool logOutAfterwards = false) {
        AppUnderTest app(m_server, store);
        app.signIn(shop.code(), shop.email(), kSeedPassword);
        QVERIFY(sellingScreen(app));
        QVERIFY(!app.auth->isOffline());
        if (logOutAfterwards) {
            app.click("logoutButton");
            QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("welcomeScreen"));
        }
    }

    // The pauses before the till asks the server again whether it answers (short ones by default,
    // so that tests need not wait).
    static void setPauses(AppUnderTest& app, int firstMs = 100, int longestMs = 400) {
        app.auth->findChild<OfflineReconnect*>("offlineReconnect")->setDelays(firstMs, longestMs);
        app.auth->findChild<PendingSalesRetry*>("pendingSalesRetry")->setDelays(firstMs, longestMs);
    }

    static QWidget* banner(const AppUnderTest& app) {
        return app.window->findChild<QWidget*>("offlineBanner", Qt::FindChildrenRecursively);
    }
    // Whether any offline banner of the window shows.
    static bool bannerShows(const AppUnderTest& app) {
        for (QWidget* sign : app.window->findChildren<QWidget*>("offlineBanner"))
            if (sign->isVisible()) return true;
        return false;
    }

    void sellOneOffline(AppUnderTest& app, const Shop& shop) {
        app.cart.addItem(CartItem(shop.rice.id(), "Rice 2kg", 320, 1, 4));
        app.navigator()->pushNamed("/cart");
        app.click("proceedToCheckoutButton");
        QTRY_VERIFY_WITH_TIMEOUT(
            app.find<QWidget>("branchSelect") && app.find<QWidget>("branchSelect")->isVisible(), 30000);
        clickInNextModal("saleSavedOfflineOkButton");
        app.click("completeSaleButton");
        QTRY_COMPARE_WITH_TIMEOUT(app.screen()->objectName(), QStringLiteral("homeScreen"), 30000);
        QCOMPARE(app.box("pending_sales")->length(), 1);
    }

    QList<BackendRecord> rows(const QString& collection, const Shop& shop, const QString& more = {}) {
        return mustRun(
            m_admin->getFullList(collection, "business_id = \"" + shop.business.id() + '"' + more));
    }

    void startServer() {
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
    }

    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
};

void OfflineSignInTest::initTestCase() {
    startServer();
    m_admin = signedInAdmin(m_server);
}

void OfflineSignInTest::init() {
    SnackBar::setDefaultDuration(std::chrono::seconds(60));
}

void OfflineSignInTest::cleanup() {
    if (!m_server.isRunning()) startServer();
}

void OfflineSignInTest::restartWithTheServerDownSellsOfflineAndGoesBackOnline() {
    const Shop shop = newShop();
    QTemporaryDir store;
    signInOnline(shop, store.path());
    // The store keeps a verifier of the password, never the password in any encoding.
    QDirIterator files(store.path(), QDir::Files);
    int scanned = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ++scanned;
        for (const QByteArray& form :
             {kSeedPassword.toUtf8(),
              QByteArray(reinterpret_cast<const char*>(kSeedPassword.utf16()), kSeedPassword.size() * 2)})
            QVERIFY2(!bytes.contains(form), qPrintable(file.fileName()));
    }
    QVERIFY(scanned >= 3);

    m_server.stop();
    AppUnderTest app(m_server, store.path());
    setPauses(app);
    // The first screen stays the welcome screen.
    QCOMPARE(app.screen()->objectName(), QStringLiteral("welcomeScreen"));
    app.signIn(shop.code().toLower(), shop.email(), kSeedPassword);
    StaffHomeScreen* home = sellingScreen(app);
    QVERIFY(home);
    QVERIFY(app.auth->isOffline());
    QVERIFY(bannerShows(app));
    QCOMPARE(banner(app)->property("text").toString(),
             QStringLiteral("Offline — sales are saved on this till and sent when the server answers"));
    app.screenshot("staff_home_offline");
    // Offline, the till sells from what its branch held at the last read, not the item's total.
    QCOMPARE(app.context->till.availableOf(shop.rice), 4);

    sellOneOffline(app, shop);
    QVERIFY(bannerShows(app));
    QTRY_COMPARE(app.context->till.availableOf(shop.rice), 3);

    startServer();
    QTRY_VERIFY_WITH_TIMEOUT(!bannerShows(app), 30000);
    QVERIFY(!app.auth->isOffline());
    QVERIFY(app.service().isLoggedIn());
    QTRY_COMPARE_WITH_TIMEOUT(rows("sales", shop).size(), 1, 30000);
    QTRY_COMPARE(app.box("pending_sales")->length(), 0);
    const QList<BackendRecord> audit = rows("audit_logs", shop, " && action = \"sale_completed\"");
    QCOMPARE(audit.size(), 1);
    QCOMPARE(audit.first().getString("user"), shop.staff.id());
    QCOMPARE(audit.first().getString("user_email"), shop.email());
    QCOMPARE(rows("sales", shop).first().getString("user"), shop.staff.id());
    // Going online again sends nothing twice, and the till reads what its branch holds now.
    QTest::qWait(300);
    QCOMPARE(rows("sales", shop).size(), 1);
    QTRY_COMPARE(app.context->till.availableOf(shop.rice), 3);
}

void OfflineSignInTest::offlineSignInRefusals_data() {
    QTest::addColumn<bool>("loggedOut");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("shown");
    const QString notKnown = AuthProvider::notKnownOfflineMessage();
    // Empty code or e-mail: the shop's own.
    QTest::newRow("wrong password") << false << ""
                                    << ""
                                    << "not-the-password"
                                    << "Invalid email or password";
    QTest::newRow("another business code") << false << "NOPE-00000"
                                           << "" << kSeedPassword << notKnown;
    QTest::newRow("unknown e-mail") << false << ""
                                    << "nobody@zano.test" << kSeedPassword << notKnown;
    QTest::newRow("after logout") << true << ""
                                  << "" << kSeedPassword << notKnown;
}

void OfflineSignInTest::offlineSignInRefusals() {
    QFETCH(bool, loggedOut);
    QFETCH(QString, code);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, shown);
    const Shop shop = newShop();
    QTemporaryDir store;
    signInOnline(shop, store.path(), loggedOut);
    m_server.stop();

    AppUnderTest app(m_server, store.path());
    app.signIn(code.isEmpty() ? shop.code() : code, email.isEmpty() ? shop.email() : email, password);
    QTRY_COMPARE_WITH_TIMEOUT(app.snack(), shown, 30000);
    QCOMPARE(app.screen()->objectName(), QStringLiteral("businessLoginScreen"));
    QVERIFY(!app.auth->isOffline());
    QVERIFY(!app.service().isSignedInOffline());
    QVERIFY(!bannerShows(app));
    QCOMPARE(app.box(OfflineSignInStore::kBoxName)->isEmpty(), loggedOut);
}

void OfflineSignInTest::aPasswordChangedMeanwhileEndsTheOfflineSession() {
    const Shop shop = newShop();
    QTemporaryDir store;
    signInOnline(shop, store.path());
    m_server.stop();

    AppUnderTest app(m_server, store.path());
    // The till must not ask the server before the password has changed.
    setPauses(app, 600000, 600000);
    app.signIn(shop.code(), shop.email(), kSeedPassword);
    QVERIFY(sellingScreen(app));
    sellOneOffline(app, shop);

    startServer();
    const QString changed = QStringLiteral("changed-secret-456");
    mustRun(m_admin->update("user", shop.staff.id(), {{"password", changed}, {"passwordConfirm", changed}}));
    setPauses(app);
    QTRY_COMPARE_WITH_TIMEOUT(app.screen()->objectName(), QStringLiteral("businessLoginScreen"), 30000);
    QVERIFY2(app.snack().startsWith("You have been signed out: the server did not accept your sign-in "
                                    "(Invalid email or password)."),
             qPrintable(app.snack()));
    QVERIFY(!app.auth->businessId());
    QVERIFY(!app.service().isLoggedIn());
    QVERIFY(app.box(OfflineSignInStore::kBoxName)->isEmpty());
    // The sale made meanwhile waits for its seller's next sign-in.
    QTest::qWait(300);
    QCOMPARE(app.box("pending_sales")->length(), 1);
    QVERIFY(rows("sales", shop).isEmpty());
}

QTEST_MAIN(OfflineSignInTest)
#include "offline_sign_in_test.moc"
