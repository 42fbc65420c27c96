#pragma once
// Realtime subscriptions: SSE clients, their topics and the fan-out of record changes.
//
// Change events are prepared inside the write transaction (so a deleted record can still be checked
// against the rules) and delivered only after the transaction has committed.

#include "access/caller.h"
#include "realtime/event_stream.h"
#include "realtime/topic.h"
#include "storage/database.h"
#include "storage/schema.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zano::realtime {

struct Delivery {
    std::shared_ptr<EventStream> stream;
    std::string message;
};

class Broker {
public:
    // Registers a new client and returns its stream, already holding the PB_CONNECT message.
    std::shared_ptr<EventStream> connect();

    enum class SubscribeResult { Ok, UnknownClient, AuthMismatch };
    // Replaces the client's whole subscription set; the caller becomes the client's auth for rule checks.
    SubscribeResult subscribe(const std::string& clientId, const access::Caller& caller,
                              std::vector<std::string> subscriptions);

    // Works out who gets which message for a change of `row`; runs on the writer's connection.
    std::vector<Delivery> prepare(storage::Connection& c, const storage::Collection& collection,
                                  const std::string& action, const nlohmann::json& row);
    static void deliver(const std::vector<Delivery>& deliveries);
    // Tells the sessions signed in as this auth record of its new state: a deleted account or a new
    // token key (password change) ends their streams; other changes update the identity they use.
    void refreshAuth(const storage::Collection& collection, const std::string& action,
                     const nlohmann::json& row);

    std::size_t clientCount() const;

private:
    struct Client {
        std::string id;
        std::shared_ptr<EventStream> stream;
        access::Caller caller;
        // Each subscription key as submitted, parsed once when subscribing.
        std::vector<std::pair<std::string, std::optional<Topic>>> subscriptions;
    };

    void disconnect(const std::string& clientId);

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::shared_ptr<Client>> m_clients;
};

}  // namespace zano::realtime
