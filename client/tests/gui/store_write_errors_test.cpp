/*
 * Signs in, signs out and saves a profile while a FullDiskBox is active on the application's
 * "auth" box, then checks the message, the screen reached and what memory and box hold afterwards.
 * initTestCase() starts one server with one business and its admin user, which the rows share,
 * while each row gets its own AppUnderTest. The moment the disk fills decides which write fails:
 * before the sign-in for the login row, after the session has been stored for the other two.
 */
#include "app_under_test.h"
#include "core/store/box.h"
#include "full_disk_box.h"

#include <QTabWidget>

#include <memory>

// What the user sees when the local store cannot write: every write made for a user's action says
// why it failed, in the window, and the application goes on.
class StoreWriteErrorsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void failedWriteIsShown_data();
    void failedWriteIsShown();

private:
    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
    BackendRecord m_shop;
    BackendRecord m_owner;
};

void StoreWriteErrorsTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
    m_shop = seedBusiness(*m_admin, {{"business_name", "Duka " + uniqueTag()},
                                     {"country", "Kenya"},
                                     {"currency_code", "KES"},
                                     {"category", "general"}});
    m_owner = seedUser(*m_admin, m_shop.id(), {{"role", "admin"}});
}

void StoreWriteErrorsTest::failedWriteIsShown_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("shownBeforePath");
    QTest::addColumn<QString>("screenAfter");
    QTest::newRow("login saves the session") << "login"
                                             << "Could not write "
                                             << "businessLoginScreen";
    // The text has two parts: what still worked, then the failed step. Removing the session fails
    // on a truncate where the other rows fail on a write.
    QTest::newRow("logout forgets the session")
        << "logout"
        << "Signed out, but the saved session could not be removed: Could not truncate "
        << "welcomeScreen";
    QTest::newRow("profile save keeps the new details") << "profile"
                                                        << "Error: Could not write "
                                                        << "businessProfileScreen";
}

void StoreWriteErrorsTest::failedWriteIsShown() {
    QFETCH(QString, action);
    QFETCH(QString, shownBeforePath);
    QFETCH(QString, screenAfter);
    AppUnderTest app(m_server);
    Box* authBox = app.box("auth");
    QVERIFY(authBox);
    // Declared after app, so it is destroyed first, while the box it was made from still exists.
    std::unique_ptr<FullDiskBox> fullDisk;
    const auto fillDisk = [&] {
        fullDisk = std::make_unique<FullDiskBox>(*authBox);
        QVERIFY(fullDisk->isActive());
    };
    const auto signIn = [&] {
        app.signIn(m_shop.getString("unique_code"), m_owner.getString("email"), kSeedPassword);
    };

    if (action == "login") {
        fillDisk();
        signIn();
    } else {
        signIn();
        QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));
        // Wait until the whole session is in the box. Otherwise the disk could fill during the
        // sign-in, and the count after the logout would prove nothing.
        QCOMPARE(authBox->length(), AuthProvider::storedKeys().size());
        if (action == "logout") {
            fillDisk();
            app.click("logoutButton");
        } else {
            app.find<QTabWidget>("adminTabs")->setCurrentIndex(3);
            app.click("navTile_2");
            // The form is already open when the disk fills, so the failure shown belongs to the
            // save and not to the way there.
            fillDisk();
            app.type("businessNameInput", "Duka Mpya");
            app.click("saveProfileButton");
        }
    }

    QTRY_VERIFY2(!app.snack().isEmpty(), "no message");
    // The expected start is the row's prefix, the path of the box file and a colon. The system's
    // own reason follows and is not compared.
    QVERIFY2(app.snack().startsWith(shownBeforePath + authBox->path() + ": "), qPrintable(app.snack()));
    QCOMPARE(app.screen()->objectName(), screenAfter);
    if (action == "logout") {
        // Signed out all the same; the saved session is still on the device, as the message says.
        QVERIFY(!app.auth->role());
        QVERIFY(!app.service().isLoggedIn());
        QCOMPARE(authBox->length(), AuthProvider::storedKeys().size());
    }
    if (action == "profile") {
        QCOMPARE(app.auth->businessName(), QStringLiteral("Duka Mpya"));
        // Memory and box now differ: the running application uses "Duka Mpya", while the box still
        // gives the name the business was seeded with.
        QCOMPARE(authBox->get("businessName").toString(), m_shop.getString("business_name"));
    }
}

QTEST_MAIN(StoreWriteErrorsTest)
#include "store_write_errors_test.moc"
