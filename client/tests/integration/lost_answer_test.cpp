/*
 * Checks that a create repeated with the same record id ends in one record when the answer to the
 * first attempt was lost. The service under test reaches a real server through a fault proxy,
 * while an admin client goes to the server directly and reads what was really stored. Each test
 * gets a new proxy, service and business, so counts within the business start from zero. The usual
 * path is to take an id, tell the proxy which answers to lose, let the first create fail, drop the
 * rules, create again with that id and count the records.
 */
#include "account_test_support.h"
#include "backend_seed.h"
#include "core/backend/backend_error.h"
#include "fake_connectivity.h"
#include "fault_proxy.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

// Test data columns carry their values as QVariant, so the enum has to be a metatype.
Q_DECLARE_METATYPE(FaultProxy::Loss)

// Creates whose answer is lost on the way back: the server made the record, the device heard
// nothing. The user tries again with the same submission, which must find the record rather than
// make a second one. The device talks to the server through a proxy that loses the answer.
class LostAnswerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void recordIdsHaveTheServersForm();
    void networkLayerResendIsRecognised();
    void branchRetriedAfterLostAnswerIsMadeOnce_data();
    void branchRetriedAfterLostAnswerIsMadeOnce();
    void retryWithEditedFormKeepsOneBranchWithTheNewFields();
    void itemRetriedAfterLostAnswerIsMadeOnceWithOneStockRecord();
    void staffRetriedAfterLostAnswerIsMadeOnceAndSignsIn_data();
    void staffRetriedAfterLostAnswerIsMadeOnceAndSignsIn();
    void refusalForAnotherReasonStands();
    void idOfAnotherBusinessIsNotTakenOver();

private:
    // Reads past the proxy, so loss rules cannot disturb a check and the proxy's request list
    // holds no reads of the test itself.
    QList<BackendRecord> all(const QString& collection, const QString& filter) {
        return mustRun(m_admin->getFullList(collection, filter));
    }
    // Limits a check to the current test's business; records that earlier tests left on the shared
    // server do not count.
    QString ofBusiness() const { return "business_id = \"" + m_business.id() + '"'; }
    // Uses a separate service aimed straight at the server, so the session of m_service stays as
    // it is and no loss rule applies.
    bool canLogIn(const QString& email, const QString& password) {
        PocketBaseService direct(serviceConfigFor(m_server.baseUrl()), m_connectivity, nullptr);
        return runTask(direct.login(m_business.getString("unique_code"), email, password)).ok();
    }

    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
    std::unique_ptr<FaultProxy> m_proxy;
    FakeConnectivity m_connectivity;
    std::unique_ptr<PocketBaseService> m_service;
    BackendRecord m_business;
};

void LostAnswerTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
}

// Qt Test calls this before each test function and, for data-driven ones, before each row, so
// every row has its own business too.
void LostAnswerTest::init() {
    // The old service goes before its proxy is replaced, so it does not outlive the address it
    // talks to.
    m_service.reset();
    m_proxy = std::make_unique<FaultProxy>(m_server.port());
    m_service =
        std::make_unique<PocketBaseService>(serviceConfigFor(m_proxy->baseUrl()), m_connectivity, nullptr);
    // An answer lost in silence is given up on quickly here.
    m_service->pb()->setRequestTimeout(700);
    m_business = seedBusiness(*m_admin);
    // Comes last, as it needs both the new service and the business whose owner signs in.
    signInOwner(*m_service, *m_admin, m_business);
}

void LostAnswerTest::recordIdsHaveTheServersForm() {
    QSet<QString> ids;
    // The set drops duplicates, so a size of 200 after 200 rounds means that no id came twice.
    for (int i = 0; i < 200; ++i) {
        const QString id = m_service->newRecordId();
        QVERIFY2(QRegularExpression("^[a-z0-9]{15}$").match(id).hasMatch(), qPrintable(id));
        ids.insert(id);
    }
    QCOMPARE(ids.size(), 200);
    // The server takes such an id as the record's own.
    const QString id = m_service->newRecordId();
    const BackendRecord branch = mustRun(m_service->createBranch("", "Annex", m_business.id(), "", id));
    QCOMPARE(branch.id(), id);
}

// When a connection closes before the answer, the network layer sends the request once more by
// itself. Without a record id of its own, that second request made a second record.
void LostAnswerTest::networkLayerResendIsRecognised() {
    // Loses one answer, so the resend gets through. No id is passed to createBranch, yet both
    // requests must name the same record or two branches would be stored.
    m_proxy->loseNextAnswer("POST", "/api/collections/branches/records");
    const auto created = runTask(m_service->createBranch("Moi Avenue", "Westlands", m_business.id(), "0700"));
    QVERIFY2(created.ok(), qPrintable(created.errorText()));
    // Two requests prove that the resend really took place; with one, the single branch below
    // would show nothing.
    QCOMPARE(m_proxy->requests().count("POST /api/collections/branches/records"), 2);
    const QList<BackendRecord> branches = all("branches", ofBusiness());
    QCOMPARE(branches.size(), 1);
    QCOMPARE(branches.first().id(), created.value->id());
}

void LostAnswerTest::branchRetriedAfterLostAnswerIsMadeOnce_data() {
    QTest::addColumn<FaultProxy::Loss>("loss");
    QTest::addColumn<QString>("reason");
    // Closed: also the network layer's own second try is answered by a closed connection.
    QTest::newRow("connection closed")
        << FaultProxy::Loss::CloseConnection << "the connection was closed before an answer arrived";
    // The 0.7 seconds are the 700 ms request timeout set in init(); change both together.
    QTest::newRow("no answer in time") << FaultProxy::Loss::Silence << "no answer within 0.7 seconds";
}

void LostAnswerTest::branchRetriedAfterLostAnswerIsMadeOnce() {
    QFETCH(FaultProxy::Loss, loss);
    QFETCH(QString, reason);
    const QString id = m_service->newRecordId();
    // Up to three answers are lost: on a closed connection one call can send two requests, and if
    // the second were answered the first attempt would succeed. forgetRules() then clears what is
    // left, so the retry gets its answer.
    m_proxy->loseNextAnswer("POST", "/api/collections/branches/records", loss, 3);

    const auto first =
        runTask(m_service->createBranch("Moi Avenue", "Westlands", m_business.id(), "0700", id));
    m_proxy->forgetRules();
    // The message names the proxy's port, because that is the only server address the device
    // knows.
    QCOMPARE(first.errorText(),
             "Cannot reach the server at 127.0.0.1:" + QString::number(QUrl(m_proxy->baseUrl()).port()) +
                 ": " + reason + ". Check the connection and try again.");
    QCOMPARE(all("branches", ofBusiness()).size(), 1);  // made, though nobody heard

    // Same id as the first attempt: it is what ties the two submissions together, since equal
    // fields alone could belong to two separate branches.
    const auto retry =
        runTask(m_service->createBranch("Moi Avenue", "Westlands", m_business.id(), "0700", id));
    QVERIFY2(retry.ok(), qPrintable(retry.errorText()));
    QCOMPARE(retry.value->id(), id);
    QCOMPARE(retry.value->getString("branch_name"), "Westlands");
    const QList<BackendRecord> branches = all("branches", ofBusiness());
    QCOMPARE(branches.size(), 1);
    QCOMPARE(branches.first().id(), id);
}

void LostAnswerTest::itemRetriedAfterLostAnswerIsMadeOnceWithOneStockRecord() {
    const QString id = m_service->newRecordId();
    // The quantity of 12 is followed through the batch: it must come back as quantity on hand in
    // the stock record and as the delta of the opening ledger entry.
    const QJsonObject item{{"name", "Panadol"}, {"price", 50}, {"stock_qty", 12}, {"category", "pharmacy"}};
    // The item, its stock record and its opening entry go as one batch.
    m_proxy->loseNextAnswer("POST", "/api/batch", FaultProxy::Loss::Silence, 3);
    QVERIFY(!runTask(m_service->createItem(m_business.id(), item, id)).ok());
    m_proxy->forgetRules();
    QCOMPARE(all("items", ofBusiness()).size(), 1);  // made, though nobody heard

    const auto retry = runTask(m_service->createItem(m_business.id(), item, id));
    QVERIFY2(retry.ok(), qPrintable(retry.errorText()));
    QCOMPARE(retry.value->id(), id);
    QCOMPARE(all("items", ofBusiness()).size(), 1);
    const QList<BackendRecord> stock = all("stock", ofBusiness());
    QCOMPARE(stock.size(), 1);
    QCOMPARE(stock.first().getString("item_id"), id);
    QCOMPARE(stock.first().getInt("quantity_on_hand"), 12);
    const QList<BackendRecord> ledger = all("stock_ledger", ofBusiness());
    // The ledger is where a doubled batch would show: a second opening entry would account for 24
    // pieces instead of 12.
    QCOMPARE(ledger.size(), 1);
    QCOMPARE(ledger.first().getInt("quantity_delta"), 12);
    QCOMPARE(retry.value->getInt("stock_qty"), 12);
}

void LostAnswerTest::retryWithEditedFormKeepsOneBranchWithTheNewFields() {
    const QString id = m_service->newRecordId();
    // The first attempt stores "Westland" without address or phone. The retry below carries the
    // corrected form under the same id, so finding the record is not enough, its fields must be
    // replaced as well.
    m_proxy->loseNextAnswer("POST", "/api/collections/branches/records", FaultProxy::Loss::Silence);
    QVERIFY(!runTask(m_service->createBranch("", "Westland", m_business.id(), "", id)).ok());

    const BackendRecord retried =
        mustRun(m_service->createBranch("Moi Avenue", "Westlands", m_business.id(), "0700 1", id));
    QCOMPARE(retried.id(), id);
    const QList<BackendRecord> branches = all("branches", ofBusiness());
    QCOMPARE(branches.size(), 1);
    QCOMPARE(branches.first().getString("branch_name"), "Westlands");
    QCOMPARE(branches.first().getString("address"), "Moi Avenue");
    QCOMPARE(branches.first().getString("phone"), "0700 1");
    // Neither call passes this flag, so the check guards against a retry that leaves the branch
    // inactive.
    QVERIFY(branches.first().getBool("is_active"));
}

// An empty password makes the service generate one. Each attempt then has a different one, and the
// account stored by the first attempt must end up with that of the retry.
void LostAnswerTest::staffRetriedAfterLostAnswerIsMadeOnceAndSignsIn_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("emailOfAnotherBusiness");
    QTest::newRow("password given") << "secret12" << false;
    QTest::newRow("password generated anew on the retry") << "" << false;
    QTest::newRow("address of another business") << "secret12" << true;
}

void LostAnswerTest::staffRetriedAfterLostAnswerIsMadeOnceAndSignsIn() {
    QFETCH(QString, password);
    QFETCH(bool, emailOfAnotherBusiness);
    const QString email = uniqueTag("kevin") + "@duka.test";
    if (emailOfAnotherBusiness) seedUser(*m_admin, seedBusiness(*m_admin).id(), {{"email", email}});
    const QString id = m_service->newRecordId();
    // Just one answer is lost. In the third row that answer is the refusal of the address, so the
    // first attempt leaves no account and the retry has to create it.
    m_proxy->loseNextAnswer("POST", "/api/collections/user/records", FaultProxy::Loss::Silence);

    const auto first = runTask(m_service->createStaff(m_business.id(), email, "Kevin", password, id));
    QVERIFY2(
        first.errorText().endsWith(": no answer within 0.7 seconds. Check the connection and try again."),
        qPrintable(first.errorText()));
    // The lost request made the account, unless the server refused its address (taken by another
    // business, which the till cannot look up).
    const QString staffFilter = ofBusiness() + " && role = \"staff\"";
    QCOMPARE(all("user", staffFilter).size(), emailOfAnotherBusiness ? 0 : 1);

    // The retry meets a different state per row: an account under its own id in the first two, a
    // foreign account holding the address in the third. All must end with one staff record under
    // `id`.
    const auto retry = runTask(m_service->createStaff(m_business.id(), email, "Kevin", password, id));
    QVERIFY2(retry.ok(), qPrintable(retry.errorText()));
    const QList<BackendRecord> staff = all("user", staffFilter);
    QCOMPARE(staff.size(), 1);
    QCOMPARE(staff.first().id(), id);
    QCOMPARE(staff.first().getString("role"), "staff");
    // The password the retry reports is the one that works.
    QCOMPARE(retry.value->email, staff.first().getString("email"));
    // Signs in with the address the retry reports, not with `email`, because the two may differ
    // when another business already holds the given one.
    QVERIFY(canLogIn(retry.value->email, retry.value->password));
    // A generated password cannot be known beforehand, so it is checked through the login alone.
    if (!password.isEmpty()) QCOMPARE(retry.value->password, password);
}

void LostAnswerTest::refusalForAnotherReasonStands() {
    // A refusal that is not about an earlier attempt (here an e-mail taken by someone else under
    // another id) reaches the caller as the server gave it.
    const QString email = uniqueTag("taken") + "@duka.test";
    const BackendRecord other = seedUser(*m_admin, seedBusiness(*m_admin).id(), {{"email", email}});
    // The substitute address the service falls back on: local part, plus sign, first six
    // characters of the business id. With "kim" and a business id starting "abc123" the local part
    // becomes "kim+abc123". It is taken here too, so the fallback fails as well and the refusal
    // must surface.
    const QString derived = email.section('@', 0, 0) + '+' + m_business.id().left(6) + "@duka.test";
    seedUser(*m_admin, seedBusiness(*m_admin).id(), {{"email", derived}});
    const auto outcome = runTask(m_service->createStaff(m_business.id(), email, "Kevin", "secret12"));
    const auto error = outcome.errorAs<BackendError>();
    QVERIFY2(error, qPrintable(outcome.errorText()));
    QCOMPARE(error->status(), 400);
    QVERIFY(all("user", ofBusiness() + " && role = \"staff\"").isEmpty());
    // The account that holds the address must come out of the refused attempt unchanged.
    QCOMPARE(mustRun(m_admin->getOne("user", other.id())).getString("email"), email);
}

void LostAnswerTest::idOfAnotherBusinessIsNotTakenOver() {
    const BackendRecord elsewhere = seedBusiness(*m_admin);
    const QString id = m_service->newRecordId();
    // The admin client stores the id under another business first, so the create below collides
    // with a record that is not an earlier attempt of its own.
    mustRun(m_admin->create("branches",
                            {{"id", id}, {"business_id", elsewhere.id()}, {"branch_name", "Theirs"}}));
    const auto outcome = runTask(m_service->createBranch("", "Ours", m_business.id(), "", id));
    // An existing id alone must not count as a successful retry: the record belongs to another
    // business, so the server's refusal stands and the foreign branch keeps its name.
    QCOMPARE(outcome.errorAs<BackendError>()->status(), 400);
    QCOMPARE(mustRun(m_admin->getOne("branches", id)).getString("branch_name"), "Theirs");
    QVERIFY(all("branches", ofBusiness()).isEmpty());
}

QTEST_GUILESS_MAIN(LostAnswerTest)
#include "lost_answer_test.moc"
