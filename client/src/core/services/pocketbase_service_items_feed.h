#pragma once

#include "core/backend/backend_record.h"
#include "core/backend/realtime_types.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class PocketBaseService;

// A live feed of one business's item list, made by PocketBaseService::itemsStream. It loads the
// list once and again after the changes the server reports for the business's items, and announces
// each list with itemsChanged(). Changes are coalesced: while a load runs, any number of changes
// lead to one more load when it ends, so a burst of changes costs at most two reads of the whole
// list and the list announced last is always the newest one. Any number of receivers may
// connect; a list announced while nobody is connected is lost, and lists are always announced from
// the event loop, never during itemsStream() itself. Failed loads are only logged.
//
// The feed ends when it is closed or destroyed: its own live subscription is dropped (other feeds'
// subscriptions stay) and no further lists are announced.
class ItemsFeed : public QObject {
    Q_OBJECT

public:
    ~ItemsFeed() override;

    const QString& businessId() const { return m_businessId; }
    bool isClosed() const { return m_closed; }
    // Whether the feed's live subscription is in place.
    bool isLive() const { return m_subscription.has_value(); }
    void close();

Q_SIGNALS:
    void itemsChanged(const QList<BackendRecord>& items);
    // The live subscription is in place (it may also never come, when setting it up fails).
    void live();

private:
    friend class PocketBaseService;

    ItemsFeed(PocketBaseService& service, QString businessId, QObject* parent);

    // Loads now, or once more after the load under way.
    void requestLoad(const QString& context);
    static QCoro::Task<void> load(QPointer<ItemsFeed> feed, QString context);
    static QCoro::Task<void> subscribeToChanges(QPointer<ItemsFeed> feed);
    static QCoro::Task<void> dropSubscription(PocketBaseService* service, RealtimeSubscriptionId id);

    PocketBaseService& m_service;
    QString m_businessId;
    bool m_closed = false;
    bool m_loading = false;
    // A change arrived while loading; its context, for the log.
    std::optional<QString> m_reloadContext;
    std::optional<RealtimeSubscriptionId> m_subscription;
};
