#include "core/backend/newest_first_reader.h"
#include "backend_seed.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QSet>
#include <QtTest>

#include <algorithm>

namespace {

QStringList idsOf(const QList<BackendRecord>& records) {
    QStringList ids;
    for (const BackendRecord& record : records) ids << record.id();
    return ids;
}

// Newest first, the id breaking ties: the order every read must give.
QList<BackendRecord> inListOrder(QList<BackendRecord> records) {
    std::sort(records.begin(), records.end(), [](const BackendRecord& a, const BackendRecord& b) {
        return a.created() != b.created() ? a.created() > b.created() : a.id() < b.id();
    });
    return records;
}

int sharedCreatedTimes(const QList<BackendRecord>& records) {
    QSet<QString> seen;
    int shared = 0;
    for (const BackendRecord& record : records)
        if (seen.contains(record.created()))
            ++shared;
        else
            seen.insert(record.created());
    return shared;
}

}  // namespace

class NewestFirstReaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void recordsOfTheSameInstantAreReadOnceAcrossPages_data();
    void recordsOfTheSameInstantAreReadOnceAcrossPages();
    void changesWhileReadingNeitherRepeatNorHideARecord();
    void fieldsKeepTheKeys();

private:
    // Items created in one transaction of the server: many of them share their `created` time.
    QList<BackendRecord> itemsInOneBatch(const QString& businessId, int count);
    QString itemsOf(const QString& businessId) const {
        return QStringLiteral("business_id = \"%1\"").arg(businessId);
    }

    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
};

void NewestFirstReaderTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
}

QList<BackendRecord> NewestFirstReaderTest::itemsInOneBatch(const QString& businessId, int count) {
    QList<BatchRequest> creates;
    for (int i = 0; i < count; ++i)
        creates.append(BatchRequest(QStringLiteral("POST"),
                                    BackendClient::recordsUrl(QStringLiteral("items")),
                                    QJsonObject{{"business_id", businessId}, {"name", QString::number(i)}}));
    QList<BackendRecord> items;
    for (const BatchAnswer& answer : mustRun(m_admin->batch(creates)))
        items.append(BackendRecord::fromJson(answer.body));
    return items;
}

void NewestFirstReaderTest::recordsOfTheSameInstantAreReadOnceAcrossPages_data() {
    QTest::addColumn<int>("pageSize");
    QTest::newRow("pages of 1") << 1;
    QTest::newRow("pages of 4") << 4;
    QTest::newRow("pages of 500 (one page)") << 500;
}

void NewestFirstReaderTest::recordsOfTheSameInstantAreReadOnceAcrossPages() {
    QFETCH(int, pageSize);
    const QString business = seedBusiness(*m_admin).id();
    const QList<BackendRecord> created = itemsInOneBatch(business, 150);
    // Without shared times the pages' bounds would prove nothing.
    QVERIFY2(sharedCreatedTimes(created) > 20, "too few items share their created time");
    itemsInOneBatch(seedBusiness(*m_admin).id(), 5);  // another business's items stay out

    const QList<BackendRecord> read = mustRun(
        readNewestFirst(*m_admin, NewestFirstRead(QStringLiteral("items"), itemsOf(business), {}, pageSize)));
    QCOMPARE(idsOf(read), idsOf(inListOrder(created)));
    QCOMPARE(read.first(), inListOrder(created).first());
}

// Offset pages lose a record when one already read is deleted (the rest move up a place) and
// repeat one when a record is created; pages by key do neither.
void NewestFirstReaderTest::changesWhileReadingNeitherRepeatNorHideARecord() {
    const QString business = seedBusiness(*m_admin).id();
    const QList<BackendRecord> before = inListOrder(itemsInOneBatch(business, 90));
    const BackendRecord newest = before.first();

    std::unique_ptr<BackendClient> other = signedInAdmin(m_server);
    int listRequests = 0;
    std::optional<BackendRecord> createdMeanwhile;
    QObject::connect(m_admin.get(), &BackendClient::requestStarted, m_admin.get(),
                     [&](const QByteArray& verb, const QString&) {
                         // Once the first pages are under way: every range has read its newest.
                         if (verb != "GET" || ++listRequests != 6) return;
                         mustRun(other->deleteRecord(QStringLiteral("items"), newest.id()));
                         createdMeanwhile = seedItem(*other, business);
                     });
    const QList<BackendRecord> read = mustRun(
        readNewestFirst(*m_admin, NewestFirstRead(QStringLiteral("items"), itemsOf(business), {}, 5)));
    QObject::disconnect(m_admin.get(), &BackendClient::requestStarted, nullptr, nullptr);

    QVERIFY(createdMeanwhile);
    QVERIFY(listRequests > 6);
    // The deleted record had been read already; the new one is newer than the read's first page.
    QCOMPARE(idsOf(read), idsOf(before));
}

void NewestFirstReaderTest::fieldsKeepTheKeys() {
    const QString business = seedBusiness(*m_admin).id();
    const QList<BackendRecord> created = inListOrder(itemsInOneBatch(business, 12));
    const QList<BackendRecord> read = mustRun(readNewestFirst(
        *m_admin, NewestFirstRead(QStringLiteral("items"), itemsOf(business), QStringLiteral("name"), 5)));
    QCOMPARE(idsOf(read), idsOf(created));
    for (qsizetype i = 0; i < read.size(); ++i) {
        QCOMPARE(read[i].created(), created[i].created());
        QCOMPARE(read[i].data().keys(), QStringList{QStringLiteral("name")});
    }
}

QTEST_GUILESS_MAIN(NewestFirstReaderTest)
#include "newest_first_reader_test.moc"
