#include "../integration/stock_books.h"
#include "fault_proxy.h"
#include "stock_read_rewrite.h"
#include "task_runner.h"

#include <QtTest>

Q_DECLARE_METATYPE(FaultProxy::Cut)

// Consolidating a two-branch shop into its Annex while one of its requests is cut on the way to
// the server or on the way back. Whatever was cut, the shop ends either exactly as it was (and the
// call failed) or fully consolidated (and the call succeeded), never in between; the ledger still
// adds up to every record, and consolidating again afterwards finishes the job once.
class ConsolidationFaultsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyRequestCut_data();
    void everyRequestCut();
    void saleMeanwhileLeavesEverythingAsItWas();
    void serverWithoutBatchesCreatesBeforeItDeletes();

private:
    struct Device {
        std::unique_ptr<FaultProxy> proxy;
        std::unique_ptr<PocketBaseService> service;
    };
    // A till signed in as the shop's owner.
    Device device(const Shop& shop) {
        Device made;
        made.proxy = std::make_unique<FaultProxy>(m_fx.server.port());
        made.service = std::make_unique<PocketBaseService>(m_fx.config(made.proxy->baseUrl()),
                                                           m_fx.connectivity, nullptr);
        made.service->pb()->setRequestTimeout(2000);
        mustRun(made.service->login(shop.business.getString("unique_code"), shop.userEmail(), kSeedPassword));
        return made;
    }
    Outcome<QJsonObject> consolidate(Device& on, const BookedShop& books) {
        return runTask(on.service->consolidateStockToBranch(books.shop.businessId(), books.annex.id(),
                                                            books.shop.userId()));
    }

    ShopFixture m_fx;
    int m_requests = 0;
    // Everything at the Annex; the totals as they were.
    const QMap<QString, qint64> m_consolidated{
        {"stock Rice@Annex", 7}, {"stock Beans@Annex", 6}, {"stock Oil@Annex", 5}, {"stock Salt@Annex", 2},
        {"total Rice", 7},       {"total Beans", 6},       {"total Oil", 5},       {"total Salt", 2}};
};

void ConsolidationFaultsTest::initTestCase() {
    m_fx.start();
    const BookedShop books = bookedShop(m_fx);
    Device clean = device(books.shop);
    const int before = clean.proxy->requestCount();
    const Outcome<QJsonObject> result = consolidate(clean, books);
    QVERIFY2(result.ok(), qPrintable(result.errorText()));
    m_requests = clean.proxy->requestCount() - before;
    QCOMPARE(clean.proxy->requests().count("POST /api/batch"), 1);
    QCOMPARE(result->value("items_consolidated").toInt(), 4);
    QCOMPARE(result->value("total_units").toInt(), 20);
    QCOMPARE(stockState(m_fx, books), m_consolidated);
    QCOMPARE(booksDisagreement(m_fx, books), QString());
}

void ConsolidationFaultsTest::everyRequestCut_data() {
    QTest::addColumn<int>("request");
    QTest::addColumn<FaultProxy::Cut>("cut");
    for (int n = 1; n <= m_requests; ++n) {
        QTest::addRow("request %d, before the server", n) << n << FaultProxy::Cut::BeforeServer;
        QTest::addRow("request %d, answer lost", n) << n << FaultProxy::Cut::AfterAnswer;
    }
}

void ConsolidationFaultsTest::everyRequestCut() {
    QFETCH(int, request);
    QFETCH(FaultProxy::Cut, cut);
    const BookedShop books = bookedShop(m_fx);
    const QMap<QString, qint64> before = stockState(m_fx, books);
    Device owner = device(books.shop);

    owner.proxy->cutRequest(request, cut);
    const Outcome<QJsonObject> first = consolidate(owner, books);
    if (first.ok()) {
        QCOMPARE(stockState(m_fx, books), m_consolidated);
        QCOMPARE(first->value("total_units").toInt(), 20);
    } else {
        QVERIFY(!first.errorText().isEmpty());
        QCOMPARE(stockState(m_fx, books), before);
    }
    QCOMPARE(booksDisagreement(m_fx, books, first.ok()), QString());

    const Outcome<QJsonObject> again = consolidate(owner, books);
    QVERIFY2(again.ok(), qPrintable(again.errorText()));
    QCOMPARE(stockState(m_fx, books), m_consolidated);
    QCOMPARE(booksDisagreement(m_fx, books), QString());
}

// A sale at Main Store after the records were read: the batch's decrement there is refused, and
// with it every other change.
void ConsolidationFaultsTest::saleMeanwhileLeavesEverythingAsItWas() {
    const BookedShop books = bookedShop(m_fx);
    const QMap<QString, qint64> before = stockState(m_fx, books);
    Device owner = device(books.shop);
    // The list reads Beans at Main Store as 9 where it holds 6: three sold since, as far as the
    // batch can tell.
    owner.proxy->rewriteNextAnswer("GET", "/api/collections/stock/records", stockReadAs(6, 9));

    const Outcome<QJsonObject> refused = consolidate(owner, books);
    QCOMPARE(refused.errorText(),
             QString("The stock changed at a branch while consolidating; nothing was moved. Try again."));
    QCOMPARE(stockState(m_fx, books), before);
    QCOMPARE(booksDisagreement(m_fx, books, false), QString());
}

void ConsolidationFaultsTest::serverWithoutBatchesCreatesBeforeItDeletes() {
    const BookedShop books = bookedShop(m_fx);
    Device owner = device(books.shop);
    owner.proxy->answerItself("POST", "/api/batch", 404);

    const Outcome<QJsonObject> result = consolidate(owner, books);
    QVERIFY2(result.ok(), qPrintable(result.errorText()));
    QCOMPARE(stockState(m_fx, books), m_consolidated);
    QCOMPARE(booksDisagreement(m_fx, books), QString());
    // Every record made or increased at the target comes before the first deletion.
    QStringList targetChanges{"POST /api/collections/stock/records"};
    for (const BackendRecord& record :
         mustRun(m_fx.admin->getFullList("stock", "business_id = \"" + books.shop.businessId() + '"')))
        targetChanges << "PATCH /api/collections/stock/records/" + record.id();
    const QStringList sent = owner.proxy->requests();
    qsizetype lastTargetChange = -1;
    qsizetype firstDeletion = sent.size();
    for (qsizetype i = 0; i < sent.size(); ++i) {
        if (sent[i].startsWith("DELETE /api/collections/stock/records/"))
            firstDeletion = std::min(firstDeletion, i);
        if (targetChanges.contains(sent[i])) lastTargetChange = i;
    }
    QVERIFY(lastTargetChange >= 0);
    QVERIFY(firstDeletion < sent.size());
    QVERIFY(lastTargetChange < firstDeletion);
}

QTEST_GUILESS_MAIN(ConsolidationFaultsTest)
#include "consolidation_faults_test.moc"
