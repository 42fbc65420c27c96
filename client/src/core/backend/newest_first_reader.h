#pragma once

#include "core/backend/backend_record.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

class BackendClient;

// Reads every record of a collection that matches a filter, newest first: by `created`
// descending, the `id` ascending among records created in the same instant.
//
// Pages are asked for by key, not by number: each page's filter starts after the last record of
// the page before (`created` older, or equal with a greater id), so the server seeks to it through
// its index instead of sorting and skipping every earlier row again, and a record created or
// deleted while the pages are read shifts no other record onto a page already read or past one
// not yet read. A record created meanwhile is newer than the first page and is not part of the
// read; every record that exists throughout the read is read exactly once.
//
// To keep the server and the client busy at the same time, the ids are split into a few ranges
// of the id alphabet, each read page after page on its own, side by side; the ranges' lists are
// merged at the end. Only filters, sorts and the `fields`, `perPage` and `skipTotal` options of the
// records list are used, so any PocketBase v0.22 server answers it.
struct NewestFirstRead {
    // Pages of the PocketBase maximum.
    static constexpr int kPageSize = 500;
    // Ranges of ids read side by side. Ids are drawn from [a-z0-9], so these split them evenly.
    static constexpr int kStreams = 3;

    NewestFirstRead(QString collection, QString filter, QString fields = {}, int pageSize = kPageSize)
        : collection(std::move(collection)),
          filter(std::move(filter)),
          fields(std::move(fields)),
          pageSize(pageSize) {}

    QString collection;
    QString filter;  // may be empty
    // Comma-separated fields the records carry, all when empty; `id` and `created` are added.
    QString fields;
    int pageSize;
};

// Fails with the first failure of any page; the other ranges are awaited before it is raised.
QCoro::Task<QList<BackendRecord>> readNewestFirst(BackendClient& client, NewestFirstRead read);
