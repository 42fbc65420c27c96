/*
 * Reads a collection newest first by splitting the ids into ranges, reading these side by side and
 * merging the sorted lists. Within a range, each page is asked for by the last record held, not by
 * a page number, so records added or deleted meanwhile do not shift the pages. kOrder, `after` and
 * listedBefore state the same order and must change together.
 */
#include "core/backend/newest_first_reader.h"

#include "core/async/attempt.h"
#include "core/backend/backend_client.h"
#include "core/errors/app_exception.h"

#include <QStringList>

#include <optional>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString kOrder = u"-created,id"_s;

QString quoted(const QString& text) {
    QString escaped = text;
    // Backslashes go first; the other way round, those put before the quotes would be doubled.
    escaped.replace(u'\\', u"\\\\"_s);
    escaped.replace(u'"', u"\\\""_s);
    return u'"' + escaped + u'"';
}

// Where each range of ids starts (the first starts at the beginning): [a-z0-9] in equal thirds.
QStringList rangeFilters() {
    static_assert(NewestFirstRead::kStreams == 3, "the bounds below split the ids in three");
    // The 36 characters fall into twelves: 0-9ab, c-n and o-z. Each bound is excluded from one
    // range and included in the next, so no id is missed or read twice.
    const QString first = u"c"_s;
    const QString second = u"o"_s;
    return {u"id < "_s + quoted(first), u"id >= "_s + quoted(first) + u" && id < "_s + quoted(second),
            u"id >= "_s + quoted(second)};
}

// The records listed after `last`: older, or as old with a greater id.
QString after(const BackendRecord& last) {
    // After a record of time T and id m5 come those older than T, and m6 of time T, but not m4.
    // Without the id, records sharing a time across a page's end would be skipped.
    const QString created = quoted(last.created());
    return u"(created < "_s + created + u" || (created = "_s + created + u" && id > "_s + quoted(last.id()) +
           u"))"_s;
}

bool listedBefore(const BackendRecord& a, const BackendRecord& b) {
    // Times are compared as text, which follows their order only while all are written in the same
    // fixed-width form.
    if (a.created() != b.created()) return a.created() > b.created();
    return a.id() < b.id();
}

QString withKeys(const QString& fields) {
    // Empty means all fields and must stay so. Otherwise the keys that paging and merging need are
    // added: "name" becomes "id,created,name".
    if (fields.isEmpty()) return fields;
    QStringList names = fields.split(u',', Qt::SkipEmptyParts);
    for (const QString& key : {u"created"_s, u"id"_s})
        if (!names.contains(key)) names.prepend(key);
    return names.join(u',');
}

QString allOf(const QStringList& conditions) {
    QStringList parts;
    for (const QString& condition : conditions)
        if (!condition.isEmpty()) parts << u'(' + condition + u')';
    return parts.join(u" && "_s);
}

QCoro::Task<QList<BackendRecord>> readRange(BackendClient& client, NewestFirstRead read, QString range) {
    QList<BackendRecord> records;
    ListOptions options(1, read.pageSize, {}, kOrder, true, withKeys(read.fields));
    for (;;) {
        // The page number stays 1 throughout; the filter moves on instead.
        options.filter = allOf({read.filter, range, records.isEmpty() ? QString() : after(records.last())});
        const ResultList page = co_await client.getList(read.collection, options);
        // A server that ignored the key would hand out the same page for ever.
        if (!records.isEmpty() && !page.items.isEmpty() && !listedBefore(records.last(), page.items.first()))
            throw AppException(
                u"The server listed %1 out of order while they were read."_s.arg(read.collection));
        records.append(page.items);
        // Needs a page size above 0 and within the server's limit, as a capped page would look
        // like the last.
        if (page.items.size() < read.pageSize) break;
    }
    co_return records;
}

// Takes the foremost of the lists' next records until all are used up: times 9, 4 and 7 and 8 in
// three lists give 9, 8, 7, 4. A record can be moved out because its list's index steps past it at
// once.
QList<BackendRecord> merged(std::vector<QList<BackendRecord>> lists) {
    qsizetype total = 0;
    for (const QList<BackendRecord>& list : lists) total += list.size();
    QList<BackendRecord> records;
    records.reserve(total);
    std::vector<qsizetype> next(lists.size(), 0);
    for (;;) {
        int from = -1;
        for (size_t i = 0; i < lists.size(); ++i) {
            if (next[i] == lists[i].size()) continue;
            if (from < 0 || listedBefore(lists[i].at(next[i]), lists[size_t(from)].at(next[size_t(from)])))
                from = int(i);
        }
        if (from < 0) break;
        records.append(std::move(lists[size_t(from)][next[size_t(from)]++]));
    }
    return records;
}

}  // namespace

QCoro::Task<QList<BackendRecord>> readNewestFirst(BackendClient& client, NewestFirstRead read) {
    // Coroutines start at once: the ranges' first pages are all under way before the first await.
    std::vector<QCoro::Task<QList<BackendRecord>>> running;
    // Each coroutine has its own copy of `read` and `range` but refers to `client`, which must
    // outlive them all.
    for (const QString& range : rangeFilters()) running.push_back(readRange(client, read, range));
    std::vector<QList<BackendRecord>> lists;
    std::optional<Outcome<QList<BackendRecord>>> failure;
    for (QCoro::Task<QList<BackendRecord>>& task : running) {
        // The remaining tasks are awaited even after a failure, so none is still using `client`
        // when the error goes out. The first failure in range order is the one rethrown.
        Outcome<QList<BackendRecord>> outcome = co_await attempt(std::move(task));
        if (outcome)
            lists.push_back(std::move(*outcome));
        else if (!failure)
            failure = std::move(outcome);
    }
    if (failure) failure->rethrow();
    co_return merged(std::move(lists));
}
