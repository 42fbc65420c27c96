#include "core/services/pocketbase_service_items_feed.h"

#include "core/errors/error_text.h"
#include "core/services/pocketbase_service.h"

#include <QDebug>
#include <QTimer>

#include <utility>

ItemsFeed::ItemsFeed(PocketBaseService& service, QString businessId, QObject* parent)
    : QObject(parent), m_service(service), m_businessId(std::move(businessId)) {
    const QPointer<ItemsFeed> self(this);
    // From the event loop, so that the caller can connect before the first list arrives.
    QTimer::singleShot(0, this, [self] { load(self, QStringLiteral("initial load")); });
    if (m_service.isInitialised()) subscribeToChanges(self);
}

ItemsFeed::~ItemsFeed() {
    close();
}

void ItemsFeed::close() {
    if (m_closed) return;
    m_closed = true;
    if (m_subscription) dropSubscription(&m_service, *std::exchange(m_subscription, std::nullopt));
}

// Sends the whole list once; a failure is only logged under `context` ("initial load" or "subscribe").
QCoro::Task<void> ItemsFeed::load(QPointer<ItemsFeed> feed, QString context) {
    if (!feed || feed->m_closed) co_return;
    PocketBaseService& service = feed->m_service;
    try {
        const QList<BackendRecord> items = co_await service.getItems(feed->m_businessId);
        if (feed && !feed->m_closed) Q_EMIT feed->itemsChanged(items);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("itemsStream %1 error: ").arg(context) +
                                    errorText(std::current_exception());
    }
}

QCoro::Task<void> ItemsFeed::subscribeToChanges(QPointer<ItemsFeed> feed) {
    PocketBaseService* service = &feed->m_service;
    const QString filter = PocketBaseService::filterEquals(QStringLiteral("business_id"), feed->m_businessId);
    const auto onChange = [feed](const RealtimeEvent&) { load(feed, QStringLiteral("subscribe")); };
    try {
        const RealtimeSubscriptionId id =
            co_await service->pb()->subscribe(Collections::items, QStringLiteral("*"), filter, onChange);
        if (!feed || feed->m_closed) {
            co_await service->pb()->unsubscribe(id);
            co_return;
        }
        feed->m_subscription = id;
        // Changes made while the stream was down (a restart, the server's idle time-out) come
        // with no event: the list is read once when the subscription is back.
        connect(service->pb(), &BackendClient::realtimeResubscribed, feed.data(), [feed] {
            if (feed && feed->isLive()) load(feed, QStringLiteral("reconnect"));
        });
        Q_EMIT feed->live();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("itemsStream subscribe setup error: ") +
                                    errorText(std::current_exception());
    }
}

QCoro::Task<void> ItemsFeed::dropSubscription(PocketBaseService* service, RealtimeSubscriptionId id) {
    try {
        co_await service->pb()->unsubscribe(id);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("⚠️ itemsStream unsubscribe error: ") +
                                    errorText(std::current_exception());
    }
}
