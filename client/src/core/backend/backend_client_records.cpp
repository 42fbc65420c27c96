/*
 * Sends record operations as HTTP requests and turns the JSON answers into records. The paged
 * reads share one path: getFullList and getFirstListItem fill a ListOptions and go through
 * getList, which writes the query with listQuery and reads the answer with readResultList. The
 * coroutines take their parameters by value, so these live in the coroutine's frame across each
 * co_await. An empty id in getOne and an empty page in getFirstListItem raise a 404 error here, in
 * the same form as a refusal from the server.
 */
#include "core/backend/backend_client.h"

#include "core/backend/backend_error.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// Has the shape BackendError reads its words from, `message` and the fields under `data`, so an
// error raised here is described like one the server sent.
QJsonObject notFoundBody(const QString& message) {
    return QJsonObject{{u"code"_s, 404}, {u"message"_s, message}, {u"data"_s, QJsonObject()}};
}

// A missing count reads as 0 and a missing `items` as no records, so an unexpected object gives an
// empty page, not an error.
ResultList readResultList(const QJsonObject& answer) {
    ResultList result;
    result.page = answer.value(QStringLiteral("page")).toInt();
    result.perPage = answer.value(QStringLiteral("perPage")).toInt();
    result.totalItems = answer.value(QStringLiteral("totalItems")).toInt();
    result.totalPages = answer.value(QStringLiteral("totalPages")).toInt();
    for (const QJsonValue& item : answer.value(QStringLiteral("items")).toArray())
        result.items.append(BackendRecord::fromJson(item.toObject()));
    return result;
}

}  // namespace

BackendClient::QueryItems BackendClient::listQuery(const ListOptions& options) {
    QueryItems query{{QStringLiteral("page"), QString::number(options.page)},
                     {QStringLiteral("perPage"), QString::number(options.perPage)}};
    if (!options.filter.isEmpty()) query.append({QStringLiteral("filter"), options.filter});
    if (!options.sort.isEmpty()) query.append({QStringLiteral("sort"), options.sort});
    // Spares the server the counting. The totals in the answer then say nothing, which is why
    // getFullList goes by the size of each page.
    if (options.skipTotal) query.append({QStringLiteral("skipTotal"), QStringLiteral("true")});
    if (!options.fields.isEmpty()) query.append({QStringLiteral("fields"), options.fields});
    return query;
}

QCoro::Task<ResultList> BackendClient::getList(QString collection, ListOptions options) {
    const QJsonObject answer = co_await send({"GET", recordsPath(collection), listQuery(options), {}, {}});
    co_return readResultList(answer);
}

QCoro::Task<QList<BackendRecord>> BackendClient::getFullList(QString collection, QString filter,
                                                             QString sort) {
    QList<BackendRecord> records;
    ListOptions options{1, kFullListBatchSize, filter, sort, true};
    // A page shorter than the batch is the last. With a batch of 100, 250 records take three
    // requests (100, 100, 50), and exactly 200 also take three, the last one empty. The batch must
    // not exceed the server's own page limit: a page capped below it would end the loop early.
    for (;; ++options.page) {
        const ResultList page = co_await getList(collection, options);
        records.append(page.items);
        if (page.items.size() < kFullListBatchSize) break;
    }
    co_return records;
}

QCoro::Task<BackendRecord> BackendClient::getFirstListItem(QString collection, QString filter, QString sort) {
    const ListOptions options{1, 1, filter, sort, true};
    const ResultList page = co_await getList(collection, options);
    if (page.items.isEmpty()) {
        // Built only for the error, from the same options as the request, so the log shows the
        // filter that matched nothing.
        const QString url =
            buildUrl(recordsPath(collection), listQuery(options)).toString(QUrl::FullyEncoded);
        throw BackendError(url, 404, notFoundBody(QStringLiteral("The requested resource wasn't found.")));
    }
    co_return page.items.first();
}

QCoro::Task<BackendRecord> BackendClient::getOne(QString collection, QString id) {
    // An empty id names no record, so this fails before anything is sent, with the status a
    // missing record has.
    if (id.isEmpty()) {
        const QString url = buildUrl(recordPath(collection, {})).toString(QUrl::FullyEncoded);
        throw BackendError(url, 404, notFoundBody(QStringLiteral("Missing required record id.")));
    }
    co_return BackendRecord::fromJson(co_await send({"GET", recordPath(collection, id), {}, {}, {}}));
}

QCoro::Task<BackendRecord> BackendClient::create(QString collection, QJsonObject body,
                                                 QList<FileUpload> files) {
    co_return BackendRecord::fromJson(co_await send({"POST", recordsPath(collection), {}, body, files}));
}

// As a PATCH, this changes only the fields named in `body`; the others keep their values on the
// server.
QCoro::Task<BackendRecord> BackendClient::update(QString collection, QString id, QJsonObject body,
                                                 QList<FileUpload> files) {
    co_return BackendRecord::fromJson(co_await send({"PATCH", recordPath(collection, id), {}, body, files}));
}

QCoro::Task<void> BackendClient::deleteRecord(QString collection, QString id) {
    co_await send({"DELETE", recordPath(collection, id), {}, {}, {}});
}

QUrl BackendClient::fileUrl(const BackendRecord& record, const QString& fileName) const {
    const QString collection =
        record.collectionName().isEmpty() ? record.collectionId() : record.collectionName();
    if (collection.isEmpty() || record.id().isEmpty() || fileName.isEmpty()) return {};
    // One arg() call fills all three places in a single pass. With chained calls, an encoded name
    // holding %2F would have its %2 taken for a place marker.
    return buildUrl(QStringLiteral("/api/files/%1/%2/%3")
                        .arg(encodeSegment(collection), encodeSegment(record.id()), encodeSegment(fileName)));
}

namespace {

QJsonObject batchBody(const QList<BatchRequest>& requests) {
    QJsonArray items;
    for (const BatchRequest& request : requests) {
        QJsonObject item{{u"method"_s, request.method}, {u"url"_s, request.url}};
        // A request without a body gets no `body` member at all, rather than a null one.
        if (request.body) item.insert(u"body"_s, *request.body);
        items.append(item);
    }
    return QJsonObject{{u"requests"_s, items}};
}

}  // namespace

QCoro::Task<QList<BatchAnswer>> BackendClient::batch(QList<BatchRequest> requests) {
    ApiRequest request("POST", QStringLiteral("/api/batch"), {}, batchBody(requests));
    request.listAnswer = true;
    const QJsonDocument answer = co_await sendForDocument(std::move(request));
    QList<BatchAnswer> answers;
    const QJsonArray list = answer.array();
    // Answers keep the order of the server's array. An entry without a numeric status reads as
    // status 0, and a body that is no object, such as null, as an empty object.
    for (const QJsonValue& value : list) {
        const QJsonObject entry = value.toObject();
        answers.append(BatchAnswer{entry.value(QStringLiteral("status")).toInt(),
                                   entry.value(QStringLiteral("body")).toObject()});
    }
    co_return answers;
}

QString BackendClient::recordsUrl(const QString& collection) {
    return recordsPath(collection);
}

QString BackendClient::recordUrl(const QString& collection, const QString& id) {
    return recordPath(collection, id);
}

QCoro::Task<void> BackendClient::checkHealth() {
    co_await send(ApiRequest("GET", QStringLiteral("/api/health")));
}
