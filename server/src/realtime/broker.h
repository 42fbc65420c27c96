#pragma once
// Realtime subscriptions: SSE clients, their topics and the fan-out of record changes.
//
// A write records the changed row inside its transaction; the fan-out (rules, filters, messages)
// runs only after the commit, from that recorded row, so subscribers never hold the writer.

#include "access/caller.h"
#include "realtime/event_stream.h"
#include "realtime/topic.h"
#include "storage/schema.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zano::realtime {

struct Limits {
    // Event streams open at once from one remote address.
    std::size_t maxClientsPerAddress = 100;
    // Bytes an event stream may have waiting for a slow reader before it is closed.
    std::size_t maxQueuedBytes = 4 * 1024 * 1024;
};

struct Delivery {
    std::shared_ptr<EventStream> stream;
    std::string message;
};

class Broker {
public:
    explicit Broker(Limits limits = {}) : m_limits(limits) {}

    // Registers a new client and returns its stream, already holding the PB_CONNECT message; null when
    // `address` already has its allowance of streams open.
    std::shared_ptr<EventStream> connect(const std::string& address = {});

    enum class SubscribeResult { Ok, UnknownClient, AuthMismatch };
    // Replaces the client's whole subscription set (repeated keys count once); the caller becomes the
    // client's auth for rule checks.
    SubscribeResult subscribe(const std::string& clientId, const access::Caller& caller,
                              const std::vector<std::string>& subscriptions);

    // Announces a committed change of `row` (for a delete, the row as it was): updates or ends the
    // sessions signed in as it, then works out who gets which message and pushes them. Never throws:
    // a failure here is logged and loses the event, not the committed write.
    void publish(const storage::Collection& collection, const std::string& action, const nlohmann::json& row);
    // The messages a committed change makes, without pushing them.
    std::vector<Delivery> prepare(const storage::Collection& collection, const std::string& action,
                                  const nlohmann::json& row);
    static void deliver(const std::vector<Delivery>& deliveries);

    // Tells the sessions signed in as this auth record of its new state: a deleted account or a new
    // token key (password change) ends their streams; other changes update the identity they use.
    void refreshAuth(const storage::Collection& collection, const std::string& action,
                     const nlohmann::json& row);

    std::size_t clientCount() const;
    const Limits& limits() const { return m_limits; }

private:
    // Each distinct subscription key as submitted, parsed once when subscribing.
    using Subscriptions = std::map<std::string, std::optional<Topic>>;
    struct Client {
        std::string id;
        std::string address;
        std::shared_ptr<EventStream> stream;
        // Replaced, never changed in place: a fan-out keeps the one it started with without a copy.
        std::shared_ptr<const access::Caller> caller = std::make_shared<const access::Caller>();
        std::shared_ptr<const Subscriptions> subscriptions = std::make_shared<Subscriptions>();
    };

    void disconnect(const std::string& clientId);
    // Counts the collections (as named in the keys) that `subscriptions` watch, up or down.
    void countWatched(const Subscriptions& subscriptions, int step);

    Limits m_limits;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::shared_ptr<Client>> m_clients;
    std::unordered_map<std::string, std::size_t> m_clientsPerAddress;
    // Collection name or id as written in a key -> clients with a key for it: a write to a
    // collection nobody watches is announced without looking at any client.
    std::unordered_map<std::string, std::size_t> m_watched;
};

}  // namespace zano::realtime
