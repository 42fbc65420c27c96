#include "core/services/pocketbase_service_items_feed.h"

#include "core/async/attempt.h"
#include "core/errors/error_text.h"
#include "core/services/pocketbase_service.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <utility>

ItemsFeed::ItemsFeed(PocketBaseService& service, QString businessId, QObject* parent)
    : QObject(parent), m_service(service), m_businessId(std::move(businessId)) {
    m_burstEnd.setSingleShot(true);
    m_burstEnd.setInterval(kBurstSettleMs);
    connect(&m_burstEnd, &QTimer::timeout, this, [this] { requestLoad(QStringLiteral("subscribe")); });
    m_resubscribe.setSingleShot(true);
    connect(&m_resubscribe, &QTimer::timeout, this,
            [this] { subscribeToChanges(QPointer<ItemsFeed>(this)); });
    const QPointer<ItemsFeed> self(this);
    // From the event loop, so that the caller can connect before the first list arrives.
    QTimer::singleShot(0, this, [self] {
        if (self) self->requestLoad(QStringLiteral("initial load"));
    });
    if (m_service.isInitialised()) subscribeToChanges(self);
}

ItemsFeed::~ItemsFeed() {
    close();
}

void ItemsFeed::close() {
    if (m_closed) return;
    m_closed = true;
    m_burstEnd.stop();
    m_resubscribe.stop();
    if (m_subscription) dropSubscription(&m_service, *std::exchange(m_subscription, std::nullopt));
}

void ItemsFeed::requestLoad(const QString& context) {
    if (m_closed) return;
    if (m_loading) {
        m_reloadContext = context;
        return;
    }
    load(QPointer<ItemsFeed>(this), context);
}

// Sends the whole list, then loads once more if changes came meanwhile; a failure is only logged
// under `context` ("initial load" or "subscribe").
QCoro::Task<void> ItemsFeed::load(QPointer<ItemsFeed> feed, QString context) {
    while (feed && !feed->m_closed) {
        feed->m_loading = true;
        PocketBaseService& service = feed->m_service;
        try {
            const QList<BackendRecord> items =
                co_await service.getItems(feed->m_businessId, PocketBaseService::CacheWrite::AfterReturn);
            if (feed && !feed->m_closed) feed->announce(items);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("itemsStream %1 error: ").arg(context) +
                                        errorText(std::current_exception());
        }
        if (!feed) co_return;
        feed->m_loading = false;
        if (!feed->m_reloadContext) co_return;
        context = *std::exchange(feed->m_reloadContext, std::nullopt);
    }
}

void ItemsFeed::announce(const QList<BackendRecord>& items) {
    if (m_items && *m_items == items) return;
    m_items = items;
    Q_EMIT itemsChanged(items);
}

namespace {

// Whether `a` comes before `b` in the list: newest first, the id breaking ties.
bool listedBefore(const BackendRecord& a, const BackendRecord& b) {
    if (a.created() != b.created()) return a.created() > b.created();
    return a.id() < b.id();
}

}  // namespace

void ItemsFeed::applyChange(const RealtimeEvent& event) {
    if (m_closed) return;
    m_burstEnd.start();
    if (!m_items) {
        // Nothing to apply it to yet: the load under way, or the next one, brings it.
        requestLoad(QStringLiteral("subscribe"));
        return;
    }
    QList<BackendRecord>& items = *m_items;
    const QString& id = event.record.id();
    for (qsizetype row = 0; row < items.size(); ++row) {
        if (items.at(row).id() != id) continue;
        items.removeAt(row);
        break;
    }
    if (event.action != QStringLiteral("delete")) {
        qsizetype row = 0;
        while (row < items.size() && listedBefore(items.at(row), event.record)) ++row;
        items.insert(row, event.record);
    }
    announceSoon();
}

void ItemsFeed::announceSoon() {
    if (m_announcing) return;
    m_announcing = true;
    QTimer::singleShot(0, this, [this] {
        m_announcing = false;
        if (!m_closed && m_items) Q_EMIT itemsChanged(*m_items);
    });
}

QCoro::Task<void> ItemsFeed::subscribeToChanges(QPointer<ItemsFeed> feed) {
    PocketBaseService* service = &feed->m_service;
    const QString filter = PocketBaseService::filterEquals(QStringLiteral("business_id"), feed->m_businessId);
    const auto onChange = [feed](const RealtimeEvent& event) {
        if (feed) feed->applyChange(event);
    };
    // A subscription set up after a failed one comes late: the list may have changed meanwhile,
    // or never been read.
    const bool afterFailure = feed->m_resubscribeDelayMs != kFirstResubscribeMs;
    const QString everyRecord = QStringLiteral("*");
    QCoro::Task<RealtimeSubscriptionId> subscribing =
        service->pb()->subscribe(Collections::items, everyRecord, filter, onChange);
    const Outcome<RealtimeSubscriptionId> subscribed = co_await attempt(std::move(subscribing));
    if (!subscribed) {
        if (!feed || feed->m_closed) co_return;
        qWarning().noquote()
            << QStringLiteral("itemsStream subscribe setup error: ") + subscribed.errorText() +
                   QStringLiteral(" (trying again in %1 s)").arg(feed->m_resubscribeDelayMs / 1000.0);
        feed->subscribeLater();
        co_return;
    }
    if (!feed || feed->m_closed) {
        co_await service->pb()->unsubscribe(*subscribed);
        co_return;
    }
    feed->m_subscription = *subscribed;
    feed->m_resubscribeDelayMs = kFirstResubscribeMs;
    // Changes made while the stream was down (a restart, the server's idle time-out) come
    // with no event: the list is read once when the subscription is back.
    connect(service->pb(), &BackendClient::realtimeResubscribed, feed.data(), [feed] {
        if (feed && feed->isLive()) feed->requestLoad(QStringLiteral("reconnect"));
    });
    if (afterFailure) feed->requestLoad(QStringLiteral("resubscribe"));
    Q_EMIT feed->live();
}

void ItemsFeed::subscribeLater() {
    m_resubscribe.start(m_resubscribeDelayMs);
    m_resubscribeDelayMs = std::min(m_resubscribeDelayMs * 2, kLongestResubscribeMs);
}

QCoro::Task<void> ItemsFeed::dropSubscription(PocketBaseService* service, RealtimeSubscriptionId id) {
    try {
        co_await service->pb()->unsubscribe(id);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("⚠️ itemsStream unsubscribe error: ") +
                                    errorText(std::current_exception());
    }
}
