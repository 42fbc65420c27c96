/*
 * Runs the branch operations of PocketBaseService against a real server process. The server and an
 * admin client are set up once, while each test gets a new business and a newly signed-in service,
 * so branches left by earlier tests belong to other businesses and need no cleanup. Tests seed
 * records through the admin client, act through the service and mostly read the result back
 * through the admin client, so a wrong answer from the service cannot hide what was really stored.
 */
#include "account_test_support.h"
#include "backend_seed.h"
#include "core/backend/backend_error.h"
#include "core/errors/app_exception.h"
#include "fake_connectivity.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QtTest>

class BranchesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void createdBranchIsActiveWithGivenFields_data();
    void createdBranchIsActiveWithGivenFields();
    void listsAllBranchesOfTheBusinessByName();
    void listsAtMostOneHundred();
    void defaultBranchIsFirstActiveByName();
    void defaultBranchIsNoneWithoutActiveBranch();
    void switchingKeepsTheBranchListed();
    void deleteRemovesStockAndFreesItems();
    void deleteClearsMoreThanOnePageOfItems();
    void onlyBranchIsNotDeleted();
    void branchOfAnotherBusinessIsNotDeleted();
    void deleteFailingPartWayCanBeFinished();

private:
    // Written by the admin client rather than by createBranch, so a test can start with an
    // inactive branch and does not depend on the method under test.
    BackendRecord branch(const QString& name, bool active = true) {
        return mustRun(m_admin->create(
            "branches",
            QJsonObject{{"business_id", m_business.id()}, {"branch_name", name}, {"is_active", active}}));
    }
    BackendRecord stockAt(const QString& branchId, const QString& itemId, int quantity) {
        return mustRun(m_admin->create("stock", QJsonObject{{"business_id", m_business.id()},
                                                            {"item_id", itemId},
                                                            {"branch_id", branchId},
                                                            {"quantity_on_hand", quantity}}));
    }
    // The filter goes to the server as an expression, so callers put the quotes around ids
    // themselves.
    QList<BackendRecord> all(const QString& collection, const QString& filter) {
        return mustRun(m_admin->getFullList(collection, filter));
    }
    // Keeps the order of the records, so comparing the names also checks the sorting.
    QStringList namesOf(const QList<BackendRecord>& branches) {
        QStringList names;
        for (const BackendRecord& b : branches) names << b.getString("branch_name");
        return names;
    }

    // Members are destroyed in reverse order, so the service and the admin client go before the
    // server process they talk to.
    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
    FakeConnectivity m_connectivity;
    std::unique_ptr<PocketBaseService> m_service;
    // Replaced before every test; branch() and stockAt() put their records into whichever business
    // is current.
    BackendRecord m_business;
};

// If the server does not start, QVERIFY2 returns before m_admin is set, and Qt Test then runs none
// of the tests.
void BranchesTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
}

// Also runs before each data row. The business has to be seeded before the owner can be signed in
// to it.
void BranchesTest::init() {
    m_service =
        std::make_unique<PocketBaseService>(serviceConfigFor(m_server.baseUrl()), m_connectivity, nullptr);
    m_business = seedBusiness(*m_admin);
    signInOwner(*m_service, *m_admin, m_business);
}

void BranchesTest::createdBranchIsActiveWithGivenFields_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("phone");
    QTest::newRow("all fields") << "Tom Mboya St"
                                << "+254733000000";
    // Empty strings are passed for the missing details and must be stored as empty strings,
    // without the creation being refused.
    QTest::newRow("name only") << ""
                               << "";
}

// The name is the second argument, between address and business id. Each value is compared with
// its own stored field, so swapped arguments would show up here.
void BranchesTest::createdBranchIsActiveWithGivenFields() {
    QFETCH(QString, address);
    QFETCH(QString, phone);
    const BackendRecord created =
        mustRun(m_service->createBranch(address, "Westlands", m_business.id(), phone));
    const BackendRecord stored = mustRun(m_admin->getOne("branches", created.id()));
    QCOMPARE(stored.getString("business_id"), m_business.id());
    QCOMPARE(stored.getString("branch_name"), QString("Westlands"));
    QCOMPARE(stored.getString("address"), address);
    QCOMPARE(stored.getString("phone"), phone);
    // The test never passes this flag: a new branch has to come out active by itself.
    QCOMPARE(stored.getBool("is_active"), true);
}

// The branches are seeded out of name order and one is inactive, so the expected list shows both
// the sorting and that inactive branches are included. "Another Shop" would sort first if the
// business were not filtered.
void BranchesTest::listsAllBranchesOfTheBusinessByName() {
    branch("Mombasa");
    branch("Eldoret", false);
    branch("Kisumu");
    mustRun(m_admin->create("branches", QJsonObject{{"business_id", seedBusiness(*m_admin).id()},
                                                    {"branch_name", "Another Shop"}}));
    QCOMPARE(namesOf(mustRun(m_service->getBranches(m_business.id()))),
             (QStringList{"Eldoret", "Kisumu", "Mombasa"}));
}

void BranchesTest::listsAtMostOneHundred() {
    // Numbers are padded to three digits, so 7 becomes "Branch 007" and text order equals number
    // order. Of the names 000 to 100 the last one falls outside the limit.
    for (int i = 0; i < 101; ++i) branch(QString("Branch %1").arg(i, 3, 10, QChar('0')));
    const QList<BackendRecord> listed = mustRun(m_service->getBranches(m_business.id()));
    QCOMPARE(listed.size(), 100);
    QCOMPARE(listed.first().getString("branch_name"), QString("Branch 000"));
    QCOMPARE(listed.last().getString("branch_name"), QString("Branch 099"));
}

// "Zebra Road" is created first and "Athi River" sorts first but is inactive, so neither creation
// order nor name order alone would lead to "Bamburi".
void BranchesTest::defaultBranchIsFirstActiveByName() {
    branch("Zebra Road");
    branch("Athi River", false);
    const BackendRecord expected = branch("Bamburi");
    const std::optional<BackendRecord> chosen = mustRun(m_service->getDefaultBranch(m_business.id()));
    QVERIFY(chosen);
    QCOMPARE(chosen->id(), expected.id());
}

// Covers both ways to have no default: no branch at all, and one that is inactive. The result is
// an empty optional, not an error.
void BranchesTest::defaultBranchIsNoneWithoutActiveBranch() {
    QVERIFY(!mustRun(m_service->getDefaultBranch(m_business.id())));
    branch("Closed", false);
    QVERIFY(!mustRun(m_service->getDefaultBranch(m_business.id())));
}

// Switching off the only branch is allowed. It stays in the list but stops being the default, and
// switching it on again makes it the default once more.
void BranchesTest::switchingKeepsTheBranchListed() {
    const BackendRecord only = branch("Main Store");
    QCOMPARE(mustRun(m_service->setBranchActive(only.id(), false)).getBool("is_active"), false);
    QCOMPARE(mustRun(m_admin->getOne("branches", only.id())).getBool("is_active"), false);
    QCOMPARE(namesOf(mustRun(m_service->getBranches(m_business.id()))), QStringList{"Main Store"});
    QVERIFY(!mustRun(m_service->getDefaultBranch(m_business.id())));
    QCOMPARE(mustRun(m_service->setBranchActive(only.id(), true)).getBool("is_active"), true);
    QCOMPARE(mustRun(m_service->getDefaultBranch(m_business.id()))->id(), only.id());
}

// The stock rows cross the items' home branches: each branch holds stock of "homed", and the
// doomed one also holds a row for "elsewhere". Stock must therefore be removed by its own branch,
// not by the home branch of its item.
void BranchesTest::deleteRemovesStockAndFreesItems() {
    const BackendRecord doomed = branch("Closing Down");
    const BackendRecord kept = branch("Main Store");
    const BackendRecord homed = seedItem(*m_admin, m_business.id(), {{"branch_id", doomed.id()}});
    const BackendRecord elsewhere = seedItem(*m_admin, m_business.id(), {{"branch_id", kept.id()}});
    stockAt(doomed.id(), homed.id(), 12);
    // A row with quantity 0 still refers to the branch and has to go too.
    stockAt(doomed.id(), elsewhere.id(), 0);
    const BackendRecord keptStock = stockAt(kept.id(), homed.id(), 5);

    mustRun(m_service->deleteBranch(m_business.id(), doomed.id()));

    QCOMPARE(namesOf(mustRun(m_service->getBranches(m_business.id()))), QStringList{"Main Store"});
    QVERIFY(all("stock", "branch_id = \"" + doomed.id() + "\"").isEmpty());
    QCOMPARE(mustRun(m_admin->getOne("stock", keptStock.id())).getInt("quantity_on_hand"), 5);
    // The item itself survives and only loses its branch. A null QString compares equal to the
    // empty string that is stored.
    QCOMPARE(mustRun(m_admin->getOne("items", homed.id())).getString("branch_id"), QString());
    QCOMPARE(mustRun(m_admin->getOne("items", elsewhere.id())).getString("branch_id"), kept.id());

    // The one left cannot go.
    const auto refusal = runTask(m_service->deleteBranch(m_business.id(), kept.id())).errorAs<AppException>();
    QVERIFY(refusal);
    QCOMPARE(refusal->message(), QString("Cannot delete the only branch. Create another branch first."));
}

void BranchesTest::deleteClearsMoreThanOnePageOfItems() {
    const BackendRecord doomed = branch("Warehouse");
    // Without a second branch the delete would be refused before any item is touched.
    branch("Main Store");
    // A delete that freed just one batch of up to 500 items would leave at least one of these 501
    // behind.
    for (int i = 0; i < 501; ++i) seedItem(*m_admin, m_business.id(), {{"branch_id", doomed.id()}});
    mustRun(m_service->deleteBranch(m_business.id(), doomed.id()));
    QVERIFY(all("items", "branch_id = \"" + doomed.id() + "\"").isEmpty());
}

// The refusal has to come before any clean-up: the stock quantity of 3 and the item's branch must
// both be unchanged afterwards.
void BranchesTest::onlyBranchIsNotDeleted() {
    const BackendRecord only = branch("Main Store");
    const BackendRecord item = seedItem(*m_admin, m_business.id(), {{"branch_id", only.id()}});
    const BackendRecord stock = stockAt(only.id(), item.id(), 3);
    // An inactive branch of another business does not count as a second one.
    mustRun(m_admin->create(
        "branches", QJsonObject{{"business_id", seedBusiness(*m_admin).id()}, {"branch_name", "Elsewhere"}}));
    const auto refusal = runTask(m_service->deleteBranch(m_business.id(), only.id())).errorAs<AppException>();
    QVERIFY(refusal);
    QCOMPARE(refusal->toString(), QString("Cannot delete the only branch. Create another branch first."));
    QCOMPARE(mustRun(m_admin->getOne("stock", stock.id())).getInt("quantity_on_hand"), 3);
    QCOMPARE(mustRun(m_admin->getOne("items", item.id())).getString("branch_id"), only.id());
}

// The business has two branches of its own, so the refusal cannot come from the rule about the
// only branch. It must come from the foreign id.
void BranchesTest::branchOfAnotherBusinessIsNotDeleted() {
    branch("Mine A");
    branch("Mine B");
    const BackendRecord foreign = mustRun(m_admin->create(
        "branches", QJsonObject{{"business_id", seedBusiness(*m_admin).id()}, {"branch_name", "Theirs"}}));
    QVERIFY(runTask(m_service->deleteBranch(m_business.id(), foreign.id())).errorAs<AppException>());
    QCOMPARE(mustRun(m_admin->getOne("branches", foreign.id())).getString("branch_name"), QString("Theirs"));
}

// Cuts the connection at the last step, the DELETE of the branch record itself. Stock and items
// are handled before it, so a failed run leaves a branch that is still listed and can be deleted
// by a second call.
void BranchesTest::deleteFailingPartWayCanBeFinished() {
    const BackendRecord doomed = branch("Half Gone");
    branch("Main Store");
    const BackendRecord item = seedItem(*m_admin, m_business.id(), {{"branch_id", doomed.id()}});
    stockAt(doomed.id(), item.id(), 7);
    {
        OutageAtRequest outage(m_server, *m_service->pb(), "DELETE",
                               "/api/collections/branches/records/" + doomed.id(), false);
        const auto outcome = runTask(m_service->deleteBranch(m_business.id(), doomed.id()));
        QVERIFY(outage.triggered());
        // Status 0 means that no HTTP answer arrived, as opposed to a refusal by the server.
        QCOMPARE(outcome.errorAs<BackendError>()->status(), 0);
    }
    // Stock and items were done; the branch is still there to be deleted again.
    QVERIFY(all("stock", "branch_id = \"" + doomed.id() + "\"").isEmpty());
    QCOMPARE(mustRun(m_admin->getOne("items", item.id())).getString("branch_id"), QString());
    QCOMPARE(all("branches", "id = \"" + doomed.id() + "\"").size(), 1);

    // The second run finds no stock and no items left to handle, and must succeed all the same.
    mustRun(m_service->deleteBranch(m_business.id(), doomed.id()));
    QCOMPARE(namesOf(mustRun(m_service->getBranches(m_business.id()))), QStringList{"Main Store"});
}

QTEST_GUILESS_MAIN(BranchesTest)
#include "branches_test.moc"
