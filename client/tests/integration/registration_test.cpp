/*
 * Tests registering a shop, which creates a business, its admin account and a main branch, then
 * what is left behind when a step fails, and the later logo upload with its retries. One server
 * process serves the whole run and keeps its records between tests, so they use unique e-mail
 * addresses and different code letters to stay apart. init replaces the service before each test,
 * so no session or scripted random source carries over. Results are read back through m_admin, and
 * a FaultProxy between service and server makes chosen requests fail.
 */
#include "account_test_support.h"
#include "backend_seed.h"
#include "core/backend/backend_error.h"
#include "core/services/credential_text.h"
#include "fake_connectivity.h"
#include "fault_proxy.h"
#include "log_capture.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoro/QCoroNetworkReply>

namespace {

// Paths without the host, the form in which both FaultProxy rules and the requestStarted signal
// are matched. A single record adds "/" and its id.
const QString kBusinessesPath = QStringLiteral("/api/collections/businesses/records");
const QString kUsersPath = QStringLiteral("/api/collections/user/records");
const QString kBranchesPath = QStringLiteral("/api/collections/branches/records");

// Five words that each pick `character` of the code alphabet.
QList<quint32> wordsFor(QChar character) {
    // The scripted word is the character's position in the alphabet, so wordsFor('B') makes the
    // random part BBBBB. The character must be in the alphabet: indexOf gives -1 otherwise, and
    // the cast would turn that into a huge number.
    const auto index = static_cast<quint32>(CredentialText::kBusinessCodeAlphabet.indexOf(character));
    return QList<quint32>(CredentialText::kBusinessCodeRandomLength, index);
}

// Plays back the given words one by one. The list is held by a shared pointer, so copies of the
// returned function use up the same list and do not start over. Once it is empty each call gives
// 0.
RandomWordSource scripted(QList<quint32> words) {
    auto remaining = std::make_shared<QList<quint32>>(std::move(words));
    return [remaining]() -> quint32 { return remaining->isEmpty() ? 0 : remaining->takeFirst(); };
}

// Takes its arguments by value because a coroutine keeps copies of them in its frame; references
// could dangle after the first suspension.
QCoro::Task<QByteArray> download(QUrl url, QString token) {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", token.toUtf8());
    // Declared after the network manager, so the reply is deleted first, while its manager still
    // exists.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    co_await reply.get();
    // A failed download gives an empty array, which the caller sees as a mismatch with the
    // expected bytes.
    co_return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
}

}  // namespace

// Members are destroyed in reverse order, so the service and the clients are gone before the
// server process object.
class RegistrationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void registersBusinessAdminAndMainBranch_data();
    void registersBusinessAdminAndMainBranch();
    void takenEmailGetsStandInAddress();
    void takenCodeIsDrawnAgain();
    void serverRefusalOfTakenCodeIsRecognised();
    void refusedAccountMakesNothing();
    void branchCreationFailureRollsBackTheAccount();
    void failedRollbackIsReportedWithItsCause();
    void unfinishedRegistrationIsTakenUp();
    void serverDownFailsWithBackendError();
    void logoUploadStoresTheFile();
    void logoUploadRetriesAfterFirstFailure();
    void logoUploadGivesUpAfterThreeFailures();
    void logoUploadForMissingBusinessSendsNoFile();

private:
    QList<BackendRecord> list(const QString& collection, const QString& filter);
    RegistrationResult registerShop(const QString& email,
                                    const QString& password = QStringLiteral("owner-pass-1"));

    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
    FakeConnectivity m_connectivity;
    std::unique_ptr<PocketBaseService> m_service;
    QTemporaryDir m_files;
};

void RegistrationTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
    QVERIFY(m_files.isValid());
}

void RegistrationTest::init() {
    m_service =
        std::make_unique<PocketBaseService>(serviceConfigFor(m_server.baseUrl()), m_connectivity, nullptr);
}

// Reads as the administrator, so the answer does not depend on who is signed in on the service
// under test.
QList<BackendRecord> RegistrationTest::list(const QString& collection, const QString& filter) {
    return mustRun(m_admin->getFullList(collection, filter));
}

// The arguments are address, business name, category, country, currency, e-mail, password and
// phone; nearly all are strings, so a swap would still compile. The category "boutique" gives
// codes starting with BOU, which the scripted tests count on.
RegistrationResult RegistrationTest::registerShop(const QString& email, const QString& password) {
    return mustRun(m_service->createBusinessAndAdmin("Moi Avenue 12", "Duka La Mama", "boutique", "Kenya",
                                                     "KES", email, password, "+254700000001"));
}

void RegistrationTest::registersBusinessAdminAndMainBranch_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("businessName");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("adminName");
    // The admin's name is taken from the business name up to the first blank: "Green Leaf Nursery"
    // gives "Green".
    QTest::newRow("known category, name with blanks") << "nursery"
                                                      << "Green Leaf Nursery"
                                                      << "NUR"
                                                      << "Green";
    // GRO is the first three letters of "groceries" in capitals. "Mboga" has no blank, so the
    // whole name is used for the admin.
    QTest::newRow("unknown category, one-word name") << "groceries"
                                                     << "Mboga"
                                                     << "GRO"
                                                     << "Mboga";
}

void RegistrationTest::registersBusinessAdminAndMainBranch() {
    QFETCH(QString, category);
    QFETCH(QString, businessName);
    QFETCH(QString, prefix);
    QFETCH(QString, adminName);
    const QString email = uniqueTag("owner") + "@shop.test";
    LogCapture log;
    const RegistrationResult result =
        mustRun(m_service->createBusinessAndAdmin("Kimathi Street 4", businessName, category, "Tanzania",
                                                  "TZS", email, "owner-pass-1", "+255700000002"));
    QVERIFY(log.countStartingWith("✅ Business registered: " + result.businessCode) == 1);
    // The password is handed back in the result, but it must not appear in any log line.
    for (const QString& line : log.lines()) QVERIFY2(!line.contains("owner-pass-1"), qPrintable(line));

    QVERIFY2(QRegularExpression("^" + prefix + "-[A-HJ-NP-Z0-9]{5}$").match(result.businessCode).hasMatch(),
             qPrintable(result.businessCode));
    QCOMPARE(result.adminEmail, email);
    QCOMPARE(result.adminPassword, QString("owner-pass-1"));

    const BackendRecord business = mustRun(m_admin->getOne("businesses", result.businessId));
    QCOMPARE(business.getString("business_name"), businessName);
    QCOMPARE(business.getString("category"), category);
    QCOMPARE(business.getString("unique_code"), result.businessCode);
    QCOMPARE(business.getString("country"), QString("Tanzania"));
    QCOMPARE(business.getString("currency_code"), QString("TZS"));
    QCOMPARE(business.getString("phone"), QString("+255700000002"));
    QCOMPARE(business.getString("address"), QString("Kimathi Street 4"));
    // The address given at registration belongs to the account; the e-mail field of the business
    // itself stays empty.
    QCOMPARE(business.getString("email"), QString());

    const QList<BackendRecord> users = list("user", "business_id = \"" + result.businessId + "\"");
    QCOMPARE(users.size(), 1);
    QCOMPARE(users[0].getString("email"), email);
    QCOMPARE(users[0].getString("role"), QString("admin"));
    QCOMPARE(users[0].getString("name"), adminName);

    const QList<BackendRecord> branches = list("branches", "business_id = \"" + result.businessId + "\"");
    // The branch is made by the registration itself and takes its address and phone from the
    // business.
    QCOMPARE(branches.size(), 1);
    QCOMPARE(branches[0].getString("branch_name"), QString("Main Store"));
    QCOMPARE(branches[0].getString("address"), QString("Kimathi Street 4"));
    QCOMPARE(branches[0].getString("phone"), QString("+255700000002"));
    QCOMPARE(branches[0].getBool("is_active"), true);

    // Logging in with the new data shows that code, account and business fit together; the
    // lower-case code also goes through the tidying done by login.
    const LoginResult login = mustRun(m_service->login(result.businessCode.toLower(), email, "owner-pass-1"));
    QCOMPARE(login.role, QString("admin"));
    QCOMPARE(login.businessId, result.businessId);
    QCOMPARE(login.businessCategory, category);
    QCOMPARE(login.userName, adminName);
}

void RegistrationTest::takenEmailGetsStandInAddress() {
    const QString local = uniqueTag("twice");
    const QString email = local + "@shop.test";
    const RegistrationResult first = registerShop(email);
    const RegistrationResult second = registerShop(email);

    QCOMPARE(first.adminEmail, email);
    QVERIFY2(QRegularExpression("^" + local + "\\+\\d{13}@shop\\.test$").match(second.adminEmail).hasMatch(),
             qPrintable(second.adminEmail));
    QVERIFY(first.businessId != second.businessId);
    const LoginResult login =
        mustRun(m_service->login(second.businessCode, second.adminEmail, "owner-pass-1"));
    QCOMPARE(login.businessId, second.businessId);
    // The first owner keeps their own address and business.
    QCOMPARE(mustRun(m_service->login(first.businessCode, email, "owner-pass-1")).businessId,
             first.businessId);
}

void RegistrationTest::takenCodeIsDrawnAgain() {
    seedBusiness(*m_admin, {{"unique_code", "BOU-AAAAA"}});
    // Ten words for two draws: the first five spell AAAAA, which is taken, and the next five spell
    // BBBBB.
    m_service->setRandomSource(scripted(wordsFor('A') + wordsFor('B')));
    LogCapture log;
    const RegistrationResult result = registerShop(uniqueTag("code") + "@shop.test");
    QCOMPARE(result.businessCode, QString("BOU-BBBBB"));
    QCOMPARE(log.countStartingWith("🔄 Business code BOU-AAAAA is taken"), 1);
    // Still one record, the seeded one, so the taken code was not used a second time.
    QCOMPARE(list("businesses", "unique_code = \"BOU-AAAAA\"").size(), 1);
    QCOMPARE(list("businesses", "unique_code = \"BOU-BBBBB\"").size(), 1);
}

void RegistrationTest::serverRefusalOfTakenCodeIsRecognised() {
    // A second registration that drew the same code at the same moment is refused by the server's
    // uniqueness rule; the service reads that refusal as "draw again". This is the refusal it reads.
    seedBusiness(*m_admin, {{"unique_code", "BOU-CCCCC"}});
    // Asks the server directly, without the service, to pin down the form of the answer the
    // service depends on.
    const auto refusal = runTask(m_admin->create("businesses", QJsonObject{{"unique_code", "BOU-CCCCC"}}))
                             .errorAs<BackendError>();
    QVERIFY(refusal);
    QCOMPARE(refusal->status(), 400);
    // The refusal lists the offending fields by name under "data"; this entry tells a taken code
    // from other reasons for a 400.
    QVERIFY(refusal->response().value("data").toObject().contains("unique_code"));
}

void RegistrationTest::refusedAccountMakesNothing() {
    // Fixes the code as BOU-DDDDD, so the test can look for a business the failed registration
    // might have left.
    m_service->setRandomSource(scripted(wordsFor('D')));
    const QString email = uniqueTag("short") + "@shop.test";
    // The server refuses passwords shorter than eight characters.
    const auto outcome = runTask(m_service->createBusinessAndAdmin("a", "Short Pass Shop", "boutique",
                                                                   "Kenya", "KES", email, "seven77", "p"));
    QVERIFY(!outcome.ok());
    // The text joins the server's general message with the field at fault and its reason.
    QVERIFY2(outcome.errorText().startsWith("Failed to create record. Password: "),
             qPrintable(outcome.errorText()));
    // Neither a business nor an account is left, and nobody is signed in, so the owner can simply
    // try again.
    QVERIFY(list("businesses", "unique_code = \"BOU-DDDDD\"").isEmpty());
    QVERIFY(list("user", "email = \"" + email + "\"").isEmpty());
    QVERIFY(!m_service->isLoggedIn());
}

void RegistrationTest::branchCreationFailureRollsBackTheAccount() {
    FaultProxy proxy(m_server.port());
    // Only this service goes through the proxy. m_service and m_admin talk to the server directly,
    // so seeding and checking are not affected by the faults.
    PocketBaseService device(serviceConfigFor(proxy.baseUrl()), m_connectivity, nullptr);
    device.setRandomSource(scripted(wordsFor('E')));
    // The proxy answers this request itself with 503. Business and account are made on the real
    // server before the branch fails, so there is something to roll back.
    proxy.answerItself("POST", kBranchesPath, 503);
    const QString email = uniqueTag("nobranch") + "@shop.test";
    const auto outcome = runTask(device.createBusinessAndAdmin("a", "No Branch Shop", "boutique", "Kenya",
                                                               "KES", email, "owner-pass-1", "p"));
    QVERIFY(!outcome.ok());
    QVERIFY2(outcome.errorText().startsWith("Default branch creation failed, registration rolled back: "),
             qPrintable(outcome.errorText()));
    QVERIFY(list("user", "email = \"" + email + "\"").isEmpty());
    // The business stays, without anyone who could sign in to it.
    const QList<BackendRecord> left = list("businesses", "unique_code = \"BOU-EEEEE\"");
    // Checked before first() is used below, which needs a list that is not empty.
    QCOMPARE(left.size(), 1);
    QVERIFY(list("user", "business_id = \"" + left.first().id() + "\"").isEmpty());
    QVERIFY(!device.isLoggedIn());

    // Registering again with the same address works and keeps the address.
    QCOMPARE(registerShop(email).adminEmail, email);
}

void RegistrationTest::failedRollbackIsReportedWithItsCause() {
    FaultProxy proxy(m_server.port());
    PocketBaseService device(serviceConfigFor(proxy.baseUrl()), m_connectivity, nullptr);
    device.setRandomSource(scripted(wordsFor('F')));
    proxy.answerItself("POST", kBranchesPath, 503);
    // The pattern covers the deletion of any single user record, the request the rollback depends
    // on. With it blocked, the account cannot be removed.
    proxy.answerItself("DELETE", kUsersPath + "/*", 503);
    const QString email = uniqueTag("stuck") + "@shop.test";
    const auto outcome = runTask(device.createBusinessAndAdmin("a", "Stuck Shop", "boutique", "Kenya", "KES",
                                                               email, "owner-pass-1", "p"));
    QVERIFY(!outcome.ok());
    const QString text = outcome.errorText();
    // The text gives both causes, the branch failure first and then the failed rollback, so
    // neither hides the other.
    QVERIFY2(text.startsWith("Default branch creation failed: "), qPrintable(text));
    QVERIFY2(text.contains("; it could not be rolled back: "), qPrintable(text));
    // The account the rollback could not remove is still there, as reported.
    QCOMPARE(list("user", "email = \"" + email + "\"").size(), 1);
}

// An account made by a registration that stopped before its business: registering again with the
// same address and password goes on with that account rather than making a stand-in.
void RegistrationTest::unfinishedRegistrationIsTakenUp() {
    const QString email = uniqueTag("halfway") + "@shop.test";
    // An admin account with an empty business_id, the state such a registration leaves behind.
    const BackendRecord account =
        seedUser(*m_admin, QString(), {{"email", email}, {"role", "admin"}, {"business_id", ""}});
    // The password must be the one the account was seeded with; it shows that the account belongs
    // to the person registering.
    const RegistrationResult result = registerShop(email, kSeedPassword);
    QCOMPARE(result.adminEmail, email);
    // The link is made in both directions: the account names the business, and the business names
    // the account as its owner.
    QCOMPARE(mustRun(m_admin->getOne("user", account.id())).getString("business_id"), result.businessId);
    QCOMPARE(mustRun(m_admin->getOne("businesses", result.businessId)).getString("owner"), account.id());
    QCOMPARE(list("user", "email ~ \"" + email.section('@', 0, 0) + "\"").size(), 1);
}

void RegistrationTest::serverDownFailsWithBackendError() {
    PocketBaseService offline(serviceConfigFor(ZanoServerProcess::unreachableUrl()), m_connectivity, nullptr);
    const auto outcome = runTask(offline.createBusinessAndAdmin("a", "b", "boutique", "Kenya", "KES",
                                                                "x@shop.test", "owner-pass-1", "p"));
    const auto error = outcome.errorAs<BackendError>();
    QVERIFY(error);
    // With no server to answer, the caller gets the BackendError itself, with status 0, and not a
    // registration text.
    QCOMPARE(error->status(), 0);
}

void RegistrationTest::logoUploadStoresTheFile() {
    const RegistrationResult shop = registerShop(uniqueTag("logo") + "@shop.test");
    const QString path = m_files.filePath("shop-logo.png");
    QVERIFY(writeFile(path, tinyPng()));
    LogCapture log;
    mustRun(m_service->updateBusinessLogo(shop.businessId, path));
    QCOMPARE(log.countStartingWith("✅ Logo uploaded for business " + shop.businessId), 1);

    const BackendRecord business = mustRun(m_admin->getOne("businesses", shop.businessId));
    const QString stored = business.getString("logo");
    // The stored name is a changed form of the uploaded one: the hyphen of "shop-logo" has become
    // an underscore, and only the start and the extension are predictable.
    QVERIFY2(stored.startsWith("shop_logo") && stored.endsWith(".png"), qPrintable(stored));
    QCOMPARE(business.getString("business_name"), QString("Duka La Mama"));
    // Fetches the file back and compares it byte by byte, which a stored name alone would not
    // prove.
    QCOMPARE(mustRun(download(m_admin->fileUrl(business, stored), m_admin->token())), tinyPng());
}

void RegistrationTest::logoUploadRetriesAfterFirstFailure() {
    const RegistrationResult shop = registerShop(uniqueTag("retry") + "@shop.test");
    // The file appears only as the second attempt reads the business, so the first attempt fails.
    const QString path = m_files.filePath("late-logo.png");
    QObject context;
    int reads = 0;
    // The service outlives this function's locals, to which the lambda holds references; the
    // connection ends when `context` is destroyed.
    QObject::connect(
        m_service->pb(), &BackendClient::requestStarted, &context,
        [&](const QByteArray& verb, const QString& sentPath) {
            // Because && stops at the first false part, `reads` grows only for a GET of this very
            // business. The signal comes as the request starts, so the file exists before the
            // second attempt gets to the upload.
            if (verb == "GET" && sentPath == kBusinessesPath + "/" + shop.businessId && ++reads == 2)
                writeFile(path, tinyPng());
        });
    LogCapture log;
    QCOMPARE(mustRun(m_service->updateBusinessLogoWithRetries(shop.businessId, path)), true);
    // Two reads for two attempts: after the success there is no third.
    QCOMPARE(reads, 2);
    QCOMPARE(log.countStartingWith("⚠️ Logo upload attempt 1 failed: "), 1);
    QCOMPARE(log.countStartingWith("⚠️ Logo upload attempt 2 failed: "), 0);
    QVERIFY(!mustRun(m_admin->getOne("businesses", shop.businessId)).getString("logo").isEmpty());
}

void RegistrationTest::logoUploadGivesUpAfterThreeFailures() {
    const RegistrationResult shop = registerShop(uniqueTag("nologo") + "@shop.test");
    // Not an image: the server refuses it every time.
    const QString path = m_files.filePath("notes.png");
    // The name ends in .png but the content is text, so the refusal depends on what is in the
    // file.
    QVERIFY(writeFile(path, "just some text, not a picture"));
    LogCapture log;
    // Running out of attempts is reported as false and not as an exception, so a registration
    // already done is not undone by a bad picture.
    QCOMPARE(mustRun(m_service->updateBusinessLogoWithRetries(shop.businessId, path)), false);
    for (int attempt = 1; attempt <= 3; ++attempt)
        QCOMPARE(log.countStartingWith(QString("⚠️ Logo upload attempt %1 failed: ").arg(attempt)), 1);
    // Three attempts are the limit; a fourth would have left its own line.
    QCOMPARE(log.countStartingWith("⚠️ Logo upload attempt 4"), 0);
    QCOMPARE(mustRun(m_admin->getOne("businesses", shop.businessId)).getString("logo"), QString());
}

void RegistrationTest::logoUploadForMissingBusinessSendsNoFile() {
    const QString path = m_files.filePath("orphan.png");
    QVERIFY(writeFile(path, tinyPng()));
    // Gives the service a session, so the call below gets as far as asking the server for the
    // business.
    registerShop(uniqueTag("missing") + "@shop.test");
    QObject context;
    QByteArrayList sent;
    // Connected after the registration, whose own requests would otherwise be in the list.
    QObject::connect(m_service->pb(), &BackendClient::requestStarted, &context,
                     [&](const QByteArray& verb, const QString&) { sent << verb; });
    // The id has the length of a PocketBase record id but names no record, so reading the business
    // fails before the existing file is sent.
    const auto error =
        runTask(m_service->updateBusinessLogo("missingbusiness", path)).errorAs<BackendError>();
    QVERIFY(error);
    QCOMPARE(error->status(), 404);
    // The read (and the check that the session still stands behind its 404), no upload.
    QCOMPARE(sent, (QByteArrayList{"GET", "POST"}));
}

QTEST_GUILESS_MAIN(RegistrationTest)
#include "registration_test.moc"
