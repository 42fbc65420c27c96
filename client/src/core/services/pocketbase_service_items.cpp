#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/newest_first_reader.h"
#include "core/errors/app_exception.h"
#include "core/services/pocketbase_service_items_feed.h"
#include "core/store/box_error.h"
#include "core/store/box_store.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimer>

#include <utility>

QString PocketBaseService::_itemCacheKey(const QString& businessId) {
    return QStringLiteral("items_cache_") + businessId;
}

QCoro::Task<QList<BackendRecord>> PocketBaseService::_fetchAllItems(BackendClient* client, QString businessId,
                                                                    CacheWrite cacheWrite) {
    // Every page, not only the first: a shop with more items than one page holds must be able to
    // sell all of them. The pages are read by key (see NewestFirstRead), so an item created or
    // deleted meanwhile neither repeats nor hides another one.
    const NewestFirstRead read(Collections::items, filterEquals(QStringLiteral("business_id"), businessId));
    const QString tokenAsked = client->token();
    QList<BackendRecord> items = co_await readNewestFirst(*client, read);
    if (items.isEmpty()) {
        // The server reads a token it refuses as a guest, and a guest sees no items: an empty list
        // counts only once the server has accepted the token. The client signs in again when it
        // is refused; the list it gave before that is read anew.
        co_await client->confirmAuth();
        if (client->token() != tokenAsked) items = co_await readNewestFirst(*client, read);
    }
    Box* box = m_store ? m_store->box(kItemsCacheBox) : nullptr;
    if (cacheWrite == CacheWrite::AfterReturn && box) {
        if (m_itemCachesWaiting.isEmpty())
            QTimer::singleShot(0, this, &PocketBaseService::_writeWaitingItemCaches);
        m_itemCachesWaiting.insert(businessId, items);
    } else {
        _cacheItems(businessId, items);
    }
    co_return items;
}

QCoro::Task<QList<BackendRecord>> PocketBaseService::getItems(QString businessId, CacheWrite cacheWrite) {
    _ensureInitialised();
    if (!isLoggedIn() && !isSignedInOffline()) throw AppException(QStringLiteral("Not authenticated"));
    // Awaited into a local: g++ 12 mishandles a co_await inside a condition.
    const bool online = co_await isOnline();
    if (!online) co_return _getCachedItems(businessId);

    // Signed in first when the token has expired: without a token the server would answer with an
    // empty list rather than an error, and that list would replace the cache.
    const Outcome<QList<BackendRecord>> fetched =
        co_await attempt([&]() -> QCoro::Task<QList<BackendRecord>> {
            co_await ensureSignedIn();
            co_return co_await _fetchAllItems(m_pb.get(), businessId, cacheWrite);
        });
    if (fetched) co_return *fetched;
    qWarning().noquote() << QStringLiteral("Failed to fetch items: ") + fetched.errorText();

    const QList<BackendRecord> cached = _getCachedItems(businessId);
    if (!cached.isEmpty()) co_return cached;
    try {
        fetched.rethrow();
    } catch (const std::exception& error) {
        _handleError(error);
    } catch (...) {
        throw AppException(QStringLiteral("Failed to fetch items: ") + fetched.errorText());
    }
}

void PocketBaseService::_writeWaitingItemCaches() {
    const QHash<QString, QList<BackendRecord>> waiting = std::exchange(m_itemCachesWaiting, {});
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) _cacheItems(it.key(), it.value());
}

void PocketBaseService::_cacheItems(const QString& businessId, const QList<BackendRecord>& records) {
    // This list is newer than one still waiting to be written.
    m_itemCachesWaiting.remove(businessId);
    Box* box = m_store ? m_store->box(kItemsCacheBox) : nullptr;
    if (!box) {
        qWarning().noquote() << QStringLiteral(
            "PocketBaseService: items_cache box is not open; skipping cache");
        return;
    }
    QByteArrayList objects;
    objects.reserve(records.size());
    for (const BackendRecord& record : records) objects << record.toJsonText();
    try {
        box->put(_itemCacheKey(businessId), QString::fromUtf8('[' + objects.join(',') + ']'));
    } catch (const BoxError& error) {
        // The list itself arrived: a cache that cannot be written only keeps its earlier list.
        qWarning().noquote() << QStringLiteral("⚠️ PocketBaseService: items could not be cached: ") +
                                    error.message();
    }
}

QList<BackendRecord> PocketBaseService::_getCachedItems(const QString& businessId) const {
    Box* box = m_store ? m_store->box(kItemsCacheBox) : nullptr;
    if (!box) {
        qWarning().noquote() << QStringLiteral(
            "PocketBaseService: items_cache box is not open; returning empty cache");
        return {};
    }
    const auto waiting = m_itemCachesWaiting.constFind(businessId);
    if (waiting != m_itemCachesWaiting.cend()) return *waiting;
    const QString key = _itemCacheKey(businessId);
    if (!box->containsKey(key)) return {};

    const auto unreadable = [&businessId](const QString& reason) {
        return AppException(
            QStringLiteral("The cached items of business %1 are unreadable: %2").arg(businessId, reason));
    };
    const QVariant value = box->get(key);
    if (value.typeId() != QMetaType::QString) throw unreadable(QStringLiteral("the entry is not a text"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) throw unreadable(parseError.errorString());
    if (!document.isArray()) throw unreadable(QStringLiteral("the entry is not a JSON array"));

    QList<BackendRecord> records;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) throw unreadable(QStringLiteral("an element is not a JSON object"));
        records.append(BackendRecord::fromJson(element.toObject()));
    }
    return records;
}

ItemsFeed* PocketBaseService::itemsStream(const QString& businessId, QObject* parent) {
    return new ItemsFeed(*this, businessId, parent);
}
