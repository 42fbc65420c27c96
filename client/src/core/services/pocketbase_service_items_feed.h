#pragma once

#include "core/backend/backend_record.h"
#include "core/backend/realtime_types.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <optional>

class PocketBaseService;

// A live feed of one business's item list, made by PocketBaseService::itemsStream. It loads the
// list once, then follows the changes the server reports for the business's items, and announces
// each new list with itemsChanged(). After the live stream came back from an interruption it reads the
// list once, since changes made meanwhile came with no event.
//
// A change is applied to the list at once from the record the server sent with it (created and
// changed records take their place newest first, deleted ones leave), and the lists of one pass
// of the event loop are announced once. A burst of changes is then read whole once, a moment after
// its last change, which also brings in any change the event stream missed and writes the cache;
// a list equal to the one announced last is not announced again. Loads never overlap: changes that
// arrive while one runs lead to one more load when it ends. Any number of receivers may
// connect; a list announced while nobody is connected is lost, and lists are always announced from
// the event loop, never during itemsStream() itself. Failed loads are only logged. When the live
// subscription cannot be set up (the server is down or out of reach), it is tried again after a
// pause that doubles from one second up to a minute, and the list is read once it is in place.
//
// The feed ends when it is closed or destroyed: its own live subscription is dropped (other feeds'
// subscriptions stay) and no further lists are announced.
class ItemsFeed : public QObject {
    Q_OBJECT

public:
    // How long after the last change of a burst the list is read whole.
    static constexpr int kBurstSettleMs = 300;
    // The pauses before setting up a failed subscription again.
    static constexpr int kFirstResubscribeMs = 1000;
    static constexpr int kLongestResubscribeMs = 60000;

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
    void applyChange(const RealtimeEvent& event);
    void announceSoon();
    void announce(const QList<BackendRecord>& items);
    static QCoro::Task<void> load(QPointer<ItemsFeed> feed, QString context);
    static QCoro::Task<void> subscribeToChanges(QPointer<ItemsFeed> feed);
    void subscribeLater();
    static QCoro::Task<void> dropSubscription(PocketBaseService* service, RealtimeSubscriptionId id);

    PocketBaseService& m_service;
    QString m_businessId;
    bool m_closed = false;
    bool m_loading = false;
    // A change arrived while loading; its context, for the log.
    std::optional<QString> m_reloadContext;
    // The list as announced last, with the changes applied since; none before the first load.
    std::optional<QList<BackendRecord>> m_items;
    bool m_announcing = false;
    // Restarted by every change; when it fires, the burst is over and the list is read whole.
    QTimer m_burstEnd;
    std::optional<RealtimeSubscriptionId> m_subscription;
    // Fires when a failed subscription is to be set up again; the next pause.
    QTimer m_resubscribe;
    int m_resubscribeDelayMs = kFirstResubscribeMs;
};
