/*
 * Checks what BackendClient sends and how it reports the answers: sign-in, record calls, paging,
 * uploads, failures and signing in again after a refused token. Real behaviour is tested against a
 * server process that is started once, through a shared admin client that also seeds the data.
 * Where a test needs the exact headers and body sent, or a server that misbehaves, a RawHttpStub
 * takes its place. Tests that count records seed their own business and filter by it, so their
 * numbers don't depend on what ran before.
 */
#include "core/backend/backend_client.h"
#include "backend_seed.h"
#include "core/backend/backend_error.h"
#include "core/errors/app_exception.h"
#include "raw_http_stub.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoro/QCoroNetworkReply>

namespace {

const QByteArray kOnePixelPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");

// Builds a token of three parts joined by dots, the first two in base64url without padding, as JWT
// requires. The last part is a fixed text and no real signature, so the token suits only the stub.
// An exp of 100, in seconds since the epoch, gives the payload {"exp":100}.
QString jwtWithExpiry(qint64 exp) {
    const auto part = [](const QByteArray& json) {
        return QString::fromLatin1(
            json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part("{\"alg\":\"HS256\"}") + u'.' + part("{\"exp\":" + QByteArray::number(exp) + '}') + ".sig";
}

// The address is taken by value because a coroutine may outlive its caller's argument; a reference
// could dangle after the co_await. The reply is declared after the manager and so destroyed before
// it. No token is sent with the request.
QCoro::Task<QByteArray> download(QUrl url) {
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
    co_await reply.get();
    co_return reply->readAll();
}

// For the id abc this gives business_id = "abc", and further conditions can be joined to it with
// &&.
QString businessFilter(const QString& businessId) {
    return "business_id = \"" + businessId + '"';
}

// The requests a client sends while this lives, as "VERB /path".
struct RequestLog {
    // The lambda stores this, so the log must stay at its address; when context is destroyed the
    // connection ends. Entries hold the path without the query, so two pages of one list look
    // alike and only their number tells them apart.
    explicit RequestLog(BackendClient& client) {
        QObject::connect(
            &client, &BackendClient::requestStarted, &context,
            [this](const QByteArray& verb, const QString& path) { entries << verb + ' ' + path.toUtf8(); });
    }
    QObject context;
    QByteArrayList entries;
};

}  // namespace

// The slots run in declared order and share m_admin, so a test that makes its token invalid has to
// sign it in again before it ends.
class BackendClientTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void adminSignInKeepsTokenAndRecord();
    void rejectedSignInReportsServerAnswer();
    void userSignInAndPasswordReset();
    void createsReadsUpdatesAndDeletes();
    void listPageWithFilterSortAndTotals();
    void fullListReadsPagesUntilShortOne();
    void firstMatchOrNotFound();
    void getOneWithEmptyIdSendsNothing();
    void filterValuesSurviveTheQueryString();
    void idsCannotLeaveTheirCollection();
    void updateWithLogoSendsMultipart();
    void transportFailureHasStatusZero();
    void noAnswerSaysWhyInWords_data();
    void noAnswerSaysWhyInWords();
    void refusedTokenSignsInAgainOnce();
    void sendsLanguageAndTokenOnlyWhileValid();
    void errorBodyThatIsNoJsonObjectGivesEmptyMap();

private:
    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
    // A business for tests that merely need one to refer to. Tests that count or list records
    // create another.
    QString m_businessId;
};

void BackendClientTest::initTestCase() {
    QString error;
    // A failure here makes Qt Test skip all the tests, none of which could prepare its data
    // without the shared admin client.
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
    m_businessId = seedBusiness(*m_admin).id();
}

void BackendClientTest::adminSignInKeepsTokenAndRecord() {
    BackendClient client(m_server.baseUrl());
    QVERIFY(!client.isTokenValid());
    const auto outcome = runTask(
        client.adminAuthWithPassword(ZanoServerProcess::kAdminEmail, ZanoServerProcess::kAdminPassword));
    QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
    QVERIFY(client.isTokenValid());
    QCOMPARE(client.authRecord()->getString("email"), ZanoServerProcess::kAdminEmail);
    QCOMPARE(outcome.value->id(), client.authRecord()->id());
    client.clearAuth();
    // clearAuth() has to drop both the token and the record; a record left behind would still look
    // like a signed-in user.
    QVERIFY(!client.isTokenValid());
    QVERIFY(!client.authRecord());
}

void BackendClientTest::rejectedSignInReportsServerAnswer() {
    BackendClient client(m_server.baseUrl());
    const auto outcome =
        runTask(client.adminAuthWithPassword(ZanoServerProcess::kAdminEmail, "wrong-password"));
    const auto error = outcome.errorAs<BackendError>();
    QVERIFY(error);
    // The server did answer, so the error carries its status and its own message, unlike a
    // transport failure, which has status 0.
    QCOMPARE(error->status(), 400);
    QCOMPARE(error->response().value("message").toString(), QStringLiteral("Failed to authenticate."));
    QCOMPARE(error->url(), m_server.baseUrl() + "/api/admins/auth-with-password");
    QVERIFY(!error->isAbort());
    // A rejected sign-in must not leave a token behind.
    QVERIFY(!client.isTokenValid());
}

void BackendClientTest::userSignInAndPasswordReset() {
    const BackendRecord user = seedUser(*m_admin, m_businessId, {{"name", "Amina"}});
    BackendClient client(m_server.baseUrl());
    const auto signIn = runTask(client.authWithPassword("user", user.getString("email"), kSeedPassword));
    QVERIFY2(signIn.ok(), qPrintable(signIn.errorText()));
    QVERIFY(client.isTokenValid());
    QCOMPARE(signIn.value->id(), user.id());
    // The record kept after sign-in includes the application's own fields, such as the business,
    // and not just the account data.
    QCOMPARE(client.authRecord()->getString("business_id"), m_businessId);
    QCOMPARE(client.authRecord()->getString("name"), QStringLiteral("Amina"));
    QCOMPARE(client.authRecord()->getString("email"), user.getString("email"));

    // The call yields no record to compare, so the check is only that the server accepted the
    // request.
    const auto reset = runTask(client.requestPasswordReset("user", user.getString("email")));
    QVERIFY2(reset.ok(), qPrintable(reset.errorText()));
}

void BackendClientTest::createsReadsUpdatesAndDeletes() {
    const auto created = runTask(m_admin->create(
        "branches", {{"business_id", m_businessId}, {"branch_name", "Main Store"}, {"is_active", true}}));
    QVERIFY2(created.ok(), qPrintable(created.errorText()));
    const QString id = created.value->id();
    QCOMPARE(id.size(), 15);
    QCOMPARE(created.value->collectionName(), QStringLiteral("branches"));
    QVERIFY(!created.value->created().isEmpty());

    const auto updated = runTask(m_admin->update("branches", id, {{"branch_name", "Town"}}));
    QVERIFY2(updated.ok(), qPrintable(updated.errorText()));
    QCOMPARE(updated.value->getString("branch_name"), QStringLiteral("Town"));
    // The update sent nothing but the name. The flag set at creation is still true, which shows
    // that fields left out are not reset.
    QVERIFY(updated.value->getBool("is_active"));

    // Reads the record again, so the new name is confirmed from the store and not only from the
    // answer to the update.
    const auto read = runTask(m_admin->getOne("branches", id));
    QVERIFY2(read.ok(), qPrintable(read.errorText()));
    QCOMPARE(read.value->getString("branch_name"), QStringLiteral("Town"));
    // Optional fields never written read as empty.
    QCOMPARE(read.value->getString("address"), QString());

    QVERIFY(runTask(m_admin->deleteRecord("branches", id)).ok());
    // A deleted record shows itself as a 404 on the next read, with the server's message passed
    // through.
    const auto gone = runTask(m_admin->getOne("branches", id)).errorAs<BackendError>();
    QVERIFY(gone);
    QCOMPARE(gone->status(), 404);
    QCOMPARE(gone->response().value("message").toString(),
             QStringLiteral("The requested resource wasn't found."));
}

void BackendClientTest::listPageWithFilterSortAndTotals() {
    const QString business = seedBusiness(*m_admin).id();
    // Created out of alphabetical order, so the expected order a, b can only come from the sort
    // option.
    for (const char* name : {"b", "c", "a"})
        mustRun(m_admin->create("suppliers", {{"business_id", business}, {"supplier_name", name}}));

    // Page 1 with two records per page, the filter, an ascending sort, and totals switched on.
    // Three records at two per page make two pages.
    ListOptions options{1, 2, businessFilter(business), "supplier_name", false};
    const auto first = runTask(m_admin->getList("suppliers", options));
    QVERIFY2(first.ok(), qPrintable(first.errorText()));
    QCOMPARE(first.value->totalItems, 3);
    QCOMPARE(first.value->totalPages, 2);
    QCOMPARE(first.value->perPage, 2);
    QCOMPARE(first.value->items.size(), 2);
    QCOMPARE(first.value->items[0].getString("supplier_name"), QStringLiteral("a"));
    QCOMPARE(first.value->items[1].getString("supplier_name"), QStringLiteral("b"));

    options.page = 2;
    // Descending order is c, b, a. The first page would take c and b, so page 2 holds a alone.
    options.sort = "-supplier_name";
    options.skipTotal = true;
    const auto second = runTask(m_admin->getList("suppliers", options));
    QVERIFY2(second.ok(), qPrintable(second.errorText()));
    // With skipTotal the records are not counted, and -1 marks the total as unknown, which keeps
    // it apart from a real 0.
    QCOMPARE(second.value->totalItems, -1);
    QCOMPARE(second.value->items.size(), 1);
    QCOMPARE(second.value->items[0].getString("supplier_name"), QStringLiteral("a"));
}

void BackendClientTest::fullListReadsPagesUntilShortOne() {
    const QString business = seedBusiness(*m_admin).id();
    // Creates exactly as many records as one batch holds, the case in which a full page does not
    // tell whether more follow.
    for (int i = 0; i < BackendClient::kFullListBatchSize; ++i)
        mustRun(
            m_admin->create("suppliers", {{"business_id", business}, {"supplier_name", QString::number(i)}}));

    RequestLog log(*m_admin);
    // Exactly one full page: a second, empty page tells that nothing follows.
    auto all = runTask(m_admin->getFullList("suppliers", businessFilter(business), "created"));
    QVERIFY2(all.ok(), qPrintable(all.errorText()));
    // Written as a number on purpose of the check: a changed batch size fails here and draws
    // attention to the request counts below.
    QCOMPARE(all.value->size(), 500);
    QCOMPARE(log.entries.size(), 2);

    mustRun(m_admin->create("suppliers", {{"business_id", business}, {"supplier_name", "last"}}));
    log.entries.clear();
    all = runTask(m_admin->getFullList("suppliers", businessFilter(business), "created"));
    QVERIFY2(all.ok(), qPrintable(all.errorText()));
    // One more record still takes two requests: the first page brings 500 and the second brings 1,
    // which is short and ends the reading.
    QCOMPARE(all.value->size(), 501);
    QCOMPARE(log.entries.size(), 2);
    QSet<QString> ids;
    for (const BackendRecord& record : *all.value) ids.insert(record.id());
    // The size alone could be right even if one record came twice and another was missed at the
    // page border; 501 different ids rule that out.
    QCOMPARE(ids.size(), 501);
}

void BackendClientTest::firstMatchOrNotFound() {
    const QString business = seedBusiness(*m_admin).id();
    mustRun(m_admin->create("suppliers", {{"business_id", business}, {"supplier_name", "Acme"}}));

    const auto found = runTask(m_admin->getFirstListItem("suppliers", businessFilter(business)));
    QVERIFY2(found.ok(), qPrintable(found.errorText()));
    QCOMPARE(found.value->getString("supplier_name"), QStringLiteral("Acme"));

    // No match is reported as an error with status 404, in the same words as a missing record, so
    // callers handle both in one way.
    const auto none = runTask(m_admin->getFirstListItem("suppliers", businessFilter("no-such-business")));
    const auto error = none.errorAs<BackendError>();
    QVERIFY(error);
    QCOMPARE(error->status(), 404);
    QCOMPARE(error->response().value("message").toString(),
             QStringLiteral("The requested resource wasn't found."));
    // The search asks for a single record, so a broad filter does not load a whole page.
    QVERIFY(error->url().contains("perPage=1"));
}

void BackendClientTest::getOneWithEmptyIdSendsNothing() {
    RequestLog log(*m_admin);
    // An empty id would leave just the path of the list. The client refuses it on its own with a
    // 404, and the empty log shows that nothing was sent.
    const auto error = runTask(m_admin->getOne("items", QString())).errorAs<BackendError>();
    QVERIFY(error);
    QCOMPARE(error->status(), 404);
    QCOMPARE(error->response().value("message").toString(), QStringLiteral("Missing required record id."));
    QVERIFY(log.entries.isEmpty());
}

void BackendClientTest::filterValuesSurviveTheQueryString() {
    const QString business = seedBusiness(*m_admin).id();
    // Collects characters that mean something in a query string (plus, ampersand, equals, percent,
    // hash) or in a filter (quote, backslash), along with letters outside ASCII. Wrong encoding of
    // one of them changes the value or cuts the filter short.
    const QString awkward = QStringLiteral("A+B & C=D %20 #1 \"q\" \\ ünï");
    mustRun(m_admin->create("suppliers", {{"business_id", business}, {"supplier_name", awkward}}));
    mustRun(m_admin->create("suppliers", {{"business_id", business}, {"supplier_name", "A B & C=D"}}));

    // Backslashes must be doubled before the quotes are escaped. In the other order the backslash
    // added in front of a quote would be doubled as well, and the quote would end the value early.
    // The copy is needed because replace() changes the string in place.
    const QString filter = businessFilter(business) + " && supplier_name = \"" +
                           QString(awkward).replace("\\", "\\\\").replace("\"", "\\\"") + "\"";
    const auto page = runTask(m_admin->getList("suppliers", {1, 30, filter, {}, false}));
    QVERIFY2(page.ok(), qPrintable(page.errorText()));
    // The second supplier has a similar name with a blank where this one has a plus, and it must
    // not match.
    QCOMPARE(page.value->items.size(), 1);
    QCOMPARE(page.value->items[0].getString("supplier_name"), awkward);
}

void BackendClientTest::idsCannotLeaveTheirCollection() {
    RequestLog log(*m_admin);
    const auto error = runTask(m_admin->getOne("items", "../../admins")).errorAs<BackendError>();
    QVERIFY(error);
    QCOMPARE(error->status(), 404);
    // Dots and slashes are percent-encoded, so the whole id stays one path segment below
    // items/records. Unencoded, ../../admins would climb to another part of the API.
    QCOMPARE(log.entries, QByteArrayList{"GET /api/collections/items/records/%2E%2E%2F%2E%2E%2Fadmins"});
}

void BackendClientTest::updateWithLogoSendsMultipart() {
    QTemporaryDir dir;
    // The quotes in the name test the multipart header, where the file name itself stands between
    // quotes.
    const QString path = dir.filePath("shop \"logo\".png");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kOnePixelPng);
    file.close();

    const QString business = seedBusiness(*m_admin).id();
    const auto updated = runTask(
        m_admin->update("businesses", business, {{"phone", "0700 000 000"}}, {FileUpload{"logo", path}}));
    QVERIFY2(updated.ok(), qPrintable(updated.errorText()));
    QCOMPARE(updated.value->getString("phone"), QStringLiteral("0700 000 000"));
    const QString logo = updated.value->getString("logo");
    // The server stores the file under a name of its own, of which only the start and the
    // extension are predictable. Later calls must therefore use the name from the returned record,
    // not the local one.
    QVERIFY2(logo.startsWith("shop_") && logo.endsWith(".png"), qPrintable(logo));

    const QUrl url = m_admin->fileUrl(*updated.value, logo);
    QCOMPARE(url.toString(), m_server.baseUrl() + "/api/files/businesses/" + business + "/" + logo);
    // Compares the downloaded bytes with the originals, so a damaged upload fails even if the name
    // and address look right.
    QCOMPARE(mustRun(download(url)), kOnePixelPng);

    const auto missing =
        runTask(m_admin->update("businesses", business, {}, {FileUpload{"logo", dir.filePath("none.png")}}));
    // A local file that does not exist ends the update with an AppException.
    QVERIFY(missing.errorAs<AppException>());
}

void BackendClientTest::transportFailureHasStatusZero() {
    BackendClient client(ZanoServerProcess::unreachableUrl());
    const auto error = runTask(client.getList("items")).errorAs<BackendError>();
    QVERIFY(error);
    // Status 0 stands for no HTTP answer at all. The response map is then empty, and the reason is
    // found in cause().
    QCOMPARE(error->status(), 0);
    QVERIFY(error->response().isEmpty());
    QVERIFY(!error->cause().isEmpty());
    QVERIFY(error->toString().startsWith("Cannot reach the server at 127.0.0.1:"));
}

void BackendClientTest::noAnswerSaysWhyInWords_data() {
    // Picks the address in the test body: silent and closing select a stub, and everything else
    // falls through to an address where nothing listens.
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("reason");
    QTest::newRow("closed port") << "closed port"
                                 << "connection refused";
    // The half second in this text comes from the timeout of 500 milliseconds set in the test;
    // change both together.
    QTest::newRow("server never answers") << "silent"
                                          << "no answer within 0.5 seconds";
    QTest::newRow("server closes without answer") << "closing"
                                                  << "the connection was closed before an answer arrived";
}

void BackendClientTest::noAnswerSaysWhyInWords() {
    QFETCH(QString, server);
    QFETCH(QString, reason);
    // Both stubs are made for every row, though a row uses at most one. They are declared before
    // the client, so they are still there while it waits.
    RawHttpStub silent(RawHttpStub::Behaviour::NeverAnswer);
    RawHttpStub closing(RawHttpStub::Behaviour::CloseWithoutAnswer);
    const QString url = server == "silent"    ? silent.baseUrl()
                        : server == "closing" ? closing.baseUrl()
                                              : ZanoServerProcess::unreachableUrl();
    BackendClient client(url);
    client.setRequestTimeout(500);
    const auto outcome = runTask(client.create("branches", {{"branch_name", "Westlands"}}));
    const auto error = outcome.errorAs<BackendError>();
    QVERIFY2(error, qPrintable(outcome.errorText()));
    QCOMPARE(error->status(), 0);
    // Running out of time is not treated as an abort, so callers that ignore aborted requests
    // still show this failure.
    QVERIFY(!error->isAbort());
    QCOMPARE(error->reason(), reason);
    // The message names host and port, so the expected text is built from the address in use,
    // whose port differs between the rows.
    const QString host = QUrl(url).host() + ':' + QString::number(QUrl(url).port());
    QCOMPARE(outcome.errorText(),
             "Cannot reach the server at " + host + ": " + reason + ". Check the connection and try again.");
    // Qt describes an aborted reply as "Operation canceled"; that wording must not reach the user
    // when a request merely timed out.
    QVERIFY(!outcome.errorText().contains("canceled", Qt::CaseInsensitive));
}

// A token the server no longer accepts (here: the administrator's key was renewed) is refused on a
// list only the administrator may read;
// the client signs in again once and repeats the request.
void BackendClientTest::refusedTokenSignsInAgainOnce() {
    BackendClient client(m_server.baseUrl());
    mustRun(client.adminAuthWithPassword(ZanoServerProcess::kAdminEmail, ZanoServerProcess::kAdminPassword));
    // Kept for comparison, to show later that the client really holds a new token and did not just
    // repeat the request with the old one.
    const QString voided = client.token();
    QString error;
    QVERIFY2(m_server.upsertAdmin(ZanoServerProcess::kAdminEmail, ZanoServerProcess::kAdminPassword, &error),
             qPrintable(error));
    // The client still takes the token for valid, as it has not expired; that the server refuses
    // it shows only when a request is made.
    QVERIFY(client.isTokenValid());

    // Without a way to sign in again, the refusal reaches the caller.
    QCOMPARE(runTask(client.getList("businesses")).errorAs<BackendError>()->status(), 403);
    // The two calls are refused with different codes, 403 for the list and 401 for the
    // confirmation, so a caller cannot rely on just one of them.
    QCOMPARE(runTask(client.confirmAuth()).errorAs<BackendError>()->status(), 401);

    int signIns = 0;
    // The captures live in the closure and not in the coroutine, so the closure must exist until
    // the sign-in finishes. The counter is what proves that one refusal causes one sign-in.
    client.setReauthentication([&client, &signIns]() -> QCoro::Task<void> {
        ++signIns;
        co_await client.adminAuthWithPassword(ZanoServerProcess::kAdminEmail,
                                              ZanoServerProcess::kAdminPassword);
    });
    RequestLog log(client);
    const auto list = runTask(client.getList("businesses"));
    QVERIFY2(list.ok(), qPrintable(list.errorText()));
    QCOMPARE(signIns, 1);
    QVERIFY(client.token() != voided);
    // Refused list, sign-in, repeated list: nothing comes before, between or after. The sign-in
    // goes through the same client, which is why it appears in this log.
    QCOMPARE(log.entries,
             (QByteArrayList{"GET /api/collections/businesses/records", "POST /api/admins/auth-with-password",
                             "GET /api/collections/businesses/records"}));
    QVERIFY(runTask(client.confirmAuth()).ok());
    // The new token is accepted at once, so confirming it does not cause a second sign-in.
    QCOMPARE(signIns, 1);

    // A sign-in that fails ends the request with its own error; the request is not repeated again.
    QVERIFY(m_server.upsertAdmin(ZanoServerProcess::kAdminEmail, ZanoServerProcess::kAdminPassword));
    client.setReauthentication([]() -> QCoro::Task<void> {
        throw AppException("sign-in refused");
        // Never reached, but it makes the lambda a coroutine. The exception is then stored in the
        // task and raised when awaited, instead of leaving the call itself.
        co_return;
    });
    // The caller sees the error of the failed sign-in, not the 403 that led to it.
    QCOMPARE(runTask(client.getList("businesses")).errorText(), "sign-in refused");
    // Renewing the administrator's key also voided the token of the shared client, so it signs in
    // again to stay usable after this test.
    mustRun(
        m_admin->adminAuthWithPassword(ZanoServerProcess::kAdminEmail, ZanoServerProcess::kAdminPassword));
}

void BackendClientTest::sendsLanguageAndTokenOnlyWhileValid() {
    RawHttpStub stub(RawHttpStub::response(200, "OK", "application/json", "{\"items\":[]}"));
    // The added slash shows that a base address ending in one works too: the target checked below
    // starts with a single slash.
    BackendClient client(stub.baseUrl() + "/");
    const QString valid = jwtWithExpiry(QDateTime::currentSecsSinceEpoch() + 3600);
    client.saveAuth(valid, std::nullopt);
    QVERIFY(runTask(client.getList("items")).ok());
    // Expired one second ago. The client has to notice this itself, since the stub gives the same
    // answer to every request.
    client.saveAuth(jwtWithExpiry(QDateTime::currentSecsSinceEpoch() - 1), std::nullopt);
    QVERIFY(runTask(client.create("items", {{"name", "x"}})).ok());

    QCOMPARE(stub.requests().size(), 2);
    const RawHttpStub::Request& list = stub.requests()[0];
    // The call passed no options, so this also fixes the defaults: page 1, 30 records per page,
    // and no filter or sort in the query.
    QCOMPARE(list.target, QByteArray("/api/collections/items/records?page=1&perPage=30"));
    QCOMPARE(list.headers.value("accept-language"), QByteArray("en-US"));
    // The token is sent bare, without a scheme word such as Bearer in front of it.
    QCOMPARE(list.headers.value("authorization"), valid.toUtf8());
    const RawHttpStub::Request& create = stub.requests()[1];
    QCOMPARE(create.method, QByteArray("POST"));
    // An expired token is left out, and the request still goes out without it.
    QVERIFY(!create.headers.contains("authorization"));
    QCOMPARE(create.headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(create.body, QByteArray("{\"name\":\"x\"}"));
}

void BackendClientTest::errorBodyThatIsNoJsonObjectGivesEmptyMap() {
    RawHttpStub stub(RawHttpStub::response(502, "Bad Gateway", "text/html", "<html>proxy down</html>"));
    BackendClient client(stub.baseUrl());
    const auto error = runTask(client.getOne("items", "abc")).errorAs<BackendError>();
    QVERIFY(error);
    // The status survives although the HTML body cannot be parsed as a JSON object. Callers
    // looking up a message in the empty map get an empty value instead of a parse error.
    QCOMPARE(error->status(), 502);
    QVERIFY(error->response().isEmpty());
    QCOMPARE(error->url(), stub.baseUrl() + "/api/collections/items/records/abc");
}

// Provides a QCoreApplication and its event loop for the network calls, without a GUI. The
// generated moc file follows because the test class is defined in this source file.
QTEST_GUILESS_MAIN(BackendClientTest)
#include "backend_client_test.moc"
