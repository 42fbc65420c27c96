/*
 * Checks that saving a business profile writes the text fields it is given and leaves the others
 * alone, and that the logo, stored by a separate call, neither disturbs the texts nor is disturbed
 * by them. One server process serves the whole run, while init gives every test and data row a new
 * service, business and signed-in owner. Tests write through m_service and read back through
 * m_admin, so they compare what the server stored.
 */
#include "account_test_support.h"
#include "backend_seed.h"
#include "core/backend/backend_error.h"
#include "fake_connectivity.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Puts in all four keys even when a value is empty. An empty value is written as empty, whereas a
// missing key leaves the stored field as it was.
QJsonObject profileFields(const QString& name, const QString& phone, const QString& address,
                          const QString& email) {
    return QJsonObject{{"business_name", name}, {"phone", phone}, {"address", address}, {"email", email}};
}

}  // namespace

class ProfileTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void writesExactlyTheGivenFields_data();
    void writesExactlyTheGivenFields();
    void saveWithLogoStoresTextsAndLogo();
    void saveWithoutLogoKeepsTheLogo();
    void failedLogoAfterSaveKeepsTheTexts();
    void serverDownChangesNothing();

private:
    // Fetches the record anew on each call; m_business stays as it was seeded and serves as the
    // "before" picture.
    BackendRecord read(const QString& id) { return mustRun(m_admin->getOne("businesses", id)); }

    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
    FakeConnectivity m_connectivity;
    std::unique_ptr<PocketBaseService> m_service;
    // The directory and its files are removed when the test object is destroyed.
    QTemporaryDir m_files;
    BackendRecord m_business;
};

void ProfileTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
    QVERIFY(m_files.isValid());
    QVERIFY(writeFile(m_files.filePath("logo.png"), tinyPng()));
}

// Qt Test calls this before each test function and before each data row, so one row's changes do
// not reach the next. The seeded values differ from those the tests write, which makes a kept
// field distinguishable from a changed one.
void ProfileTest::init() {
    m_service =
        std::make_unique<PocketBaseService>(serviceConfigFor(m_server.baseUrl()), m_connectivity, nullptr);
    m_business = seedBusiness(*m_admin, {{"business_name", "Old Name"},
                                         {"phone", "+254711000000"},
                                         {"address", "Old Road 1"},
                                         {"email", "old@shop.test"},
                                         {"category", "pharmacy"},
                                         {"country", "Kenya"},
                                         {"currency_code", "KES"}});
    signInOwner(*m_service, *m_admin, m_business);
}

void ProfileTest::writesExactlyTheGivenFields_data() {
    QTest::addColumn<QJsonObject>("fields");
    QTest::newRow("all four") << profileFields("New Name", "+254722000000", "New Road 2", "new@shop.test");
    QTest::newRow("empty phone and e-mail") << profileFields("New Name", "", "New Road 2", "");
    // Has no phone, address or e-mail key, unlike the row above, where phone and e-mail are
    // present but empty.
    QTest::newRow("name only") << QJsonObject{{"business_name", "Just The Name"}};
}

void ProfileTest::writesExactlyTheGivenFields() {
    QFETCH(QJsonObject, fields);
    mustRun(m_service->updateBusinessProfile(m_business.id(), fields));
    const BackendRecord after = read(m_business.id());
    // For "name only" the phone is expected to stay "+254711000000"; for "empty phone and e-mail"
    // the key is there, so the expected phone is "".
    for (const char* field : {"business_name", "phone", "address", "email"}) {
        const QString expected =
            fields.contains(field) ? fields.value(field).toString() : m_business.getString(field);
        QCOMPARE(after.getString(field), expected);
    }
    // Fields outside the profile form have to come through every row unchanged.
    for (const char* field : {"unique_code", "category", "country", "currency_code", "logo"})
        QCOMPARE(after.getString(field), m_business.getString(field));
}

void ProfileTest::saveWithLogoStoresTextsAndLogo() {
    mustRun(m_service->updateBusinessProfile(m_business.id(),
                                             profileFields("Logo Shop", "1", "2", "3@shop.test")));
    mustRun(m_service->updateBusinessLogo(m_business.id(), m_files.filePath("logo.png")));
    const BackendRecord after = read(m_business.id());
    QCOMPARE(after.getString("business_name"), QString("Logo Shop"));
    // PocketBase adds a random part to the names of stored files, so only the start and the
    // extension can be compared.
    QVERIFY2(after.getString("logo").startsWith("logo") && after.getString("logo").endsWith(".png"),
             qPrintable(after.getString("logo")));
}

void ProfileTest::saveWithoutLogoKeepsTheLogo() {
    mustRun(m_service->updateBusinessLogo(m_business.id(), m_files.filePath("logo.png")));
    const QString logo = read(m_business.id()).getString("logo");
    // Makes the last comparison mean something: two empty names would be equal as well.
    QVERIFY(!logo.isEmpty());
    mustRun(m_service->updateBusinessProfile(m_business.id(), profileFields("Renamed", "", "", "")));
    const BackendRecord after = read(m_business.id());
    QCOMPARE(after.getString("business_name"), QString("Renamed"));
    QCOMPARE(after.getString("logo"), logo);
}

void ProfileTest::failedLogoAfterSaveKeepsTheTexts() {
    mustRun(m_service->updateBusinessProfile(m_business.id(), profileFields("Kept", "9", "8", "")));
    // No file of this name is written in m_files, so the upload fails. Texts and logo are separate
    // writes, and the one already done is not taken back.
    QVERIFY(!runTask(m_service->updateBusinessLogo(m_business.id(), m_files.filePath("missing.png"))).ok());
    const BackendRecord after = read(m_business.id());
    QCOMPARE(after.getString("business_name"), QString("Kept"));
    QCOMPARE(after.getString("logo"), QString());
}

void ProfileTest::serverDownChangesNothing() {
    PocketBaseService offline(serviceConfigFor(ZanoServerProcess::unreachableUrl()), m_connectivity, nullptr);
    // Signs in without the server, so that the call gets as far as the network and fails there
    // with status 0.
    signInOffline(offline, seedUser(*m_admin, m_business.id(), {{"role", "admin"}}));
    const auto error = runTask(offline.updateBusinessProfile(m_business.id(), profileFields("X", "", "", "")))
                           .errorAs<BackendError>();
    QVERIFY(error);
    QCOMPARE(error->status(), 0);
    // m_admin still talks to the running server, so it can confirm that the stored name is the
    // seeded one.
    QCOMPARE(read(m_business.id()).getString("business_name"), QString("Old Name"));
}

QTEST_GUILESS_MAIN(ProfileTest)
#include "profile_test.moc"
