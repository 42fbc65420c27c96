/*
 * Fans committed record changes out to server-sent event streams. A stream opened by connect
 * starts with no subscriptions and a default caller; subscribe then fills in both, and publish
 * first updates or ends the sessions signed in as the changed row, then turns the change into
 * messages and pushes them. One mutex guards the clients, the per-address counts and the watch
 * counts, which have to change together. Rules, filters and pushes run outside it, on shared
 * pointers copied while it was held, so a subscription replaced meanwhile leaves a running fan-out
 * untouched.
 */
#include "realtime/broker.h"

#include "access/record_view.h"
#include "auth/random.h"
#include "filter/filter.h"
#include "storage/record_store.h"
#include "storage/row_matcher.h"

#include <iostream>
#include <map>
#include <set>
#include <string_view>

namespace zano::realtime {

namespace {

constexpr std::size_t kClientIdLength = 40;
constexpr std::string_view kClientIdAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The blank line at the end closes the event. A line break inside `data` would split the field, so
// callers pass JSON dumped without indentation, where line breaks in text are escaped.
std::string frame(const std::string& clientId, const std::string& event, const std::string& data) {
    return "id:" + clientId + "\nevent:" + event + "\ndata:" + data + "\n\n";
}

std::string cacheKey(const storage::Sql& sql) {
    std::string key = sql.text;
    for (const auto& p : sql.params) {
        key += '\x1f';
        // The variant index goes in before the value, so the number 1 and the text "1" give
        // different keys although both print as 1. A null adds only its index.
        key += std::to_string(p.index());
        key += ':';
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>)
                    key += v;
                else if constexpr (!std::is_same_v<T, std::monostate>)
                    key += std::to_string(v);
            },
            p);
    }
    return key;
}

bool sameAuth(const access::Caller& a, const access::Caller& b) {
    return a.kind == b.kind && a.id() == b.id();
}

// Who a condition is evaluated for: `@request.auth.*` is all that differs between callers.
std::string authKey(const access::Caller& caller) {
    return std::to_string(static_cast<int>(caller.kind)) + caller.id();
}

}  // namespace

std::shared_ptr<EventStream> Broker::connect(const std::string& address) {
    auto client = std::make_shared<Client>();
    client->id = auth::randomString(kClientIdLength, kClientIdAlphabet);
    client->address = address;
    client->stream = std::make_shared<EventStream>(m_limits.maxQueuedBytes);
    client->stream->push(frame(client->id, "PB_CONNECT", nlohmann::json{{"clientId", client->id}}.dump()));
    // Captures the id and not the client: the client owns the stream, and a callback owning the
    // client would keep both alive for as long as it is set. It also captures the broker, which
    // must therefore outlive the streams it hands out.
    client->stream->setOnDisconnect([this, id = client->id] { disconnect(id); });
    std::lock_guard lock(m_mutex);
    auto& open = m_clientsPerAddress[address];
    // With a limit of 100, the hundredth stream finds 99 open and is accepted; the next finds 100
    // and is refused.
    if (open >= m_limits.maxClientsPerAddress) return nullptr;
    ++open;
    m_clients[client->id] = client;
    return client->stream;
}

Broker::SubscribeResult Broker::subscribe(const std::string& clientId, const access::Caller& caller,
                                          const std::vector<std::string>& subscriptions) {
    // Keys are parsed before the lock is taken, so long ones hold up nobody else. A key that does
    // not parse stays in the map with an empty topic, which the fan-out skips, and the answer is
    // still Ok.
    auto parsed = std::make_shared<Subscriptions>();
    for (const auto& key : subscriptions)
        if (!parsed->contains(key)) parsed->emplace(key, parseTopic(key));
    std::lock_guard lock(m_mutex);
    auto it = m_clients.find(clientId);
    if (it == m_clients.end()) return SubscribeResult::UnknownClient;
    auto& client = *it->second;
    // A client that subscribed with an identity keeps it; a guest may sign in.
    if (client.caller->kind != access::Caller::Kind::Guest && !sameAuth(*client.caller, caller))
        return SubscribeResult::AuthMismatch;
    client.caller = std::make_shared<const access::Caller>(caller);
    // The old set is counted down and the new one up under the same lock, so prepare cannot meet a
    // client whose collections are missing from m_watched.
    countWatched(*client.subscriptions, -1);
    countWatched(*parsed, +1);
    client.subscriptions = std::move(parsed);
    return SubscribeResult::Ok;
}

void Broker::countWatched(const Subscriptions& subscriptions, int step) {
    std::set<std::string_view> collections;
    for (const auto& [_, topic] : subscriptions)
        if (topic) collections.insert(topic->collection);
    for (const auto name : collections) {
        if (step > 0) {
            ++m_watched[std::string(name)];
        } else if (const auto it = m_watched.find(std::string(name)); it != m_watched.end()) {
            if (--it->second == 0) m_watched.erase(it);
        }
    }
}

void Broker::disconnect(const std::string& clientId) {
    std::lock_guard lock(m_mutex);
    const auto it = m_clients.find(clientId);
    if (it == m_clients.end()) return;
    if (const auto open = m_clientsPerAddress.find(it->second->address); open != m_clientsPerAddress.end())
        if (--open->second == 0) m_clientsPerAddress.erase(open);
    countWatched(*it->second->subscriptions, -1);
    m_clients.erase(it);
}

std::size_t Broker::clientCount() const {
    std::lock_guard lock(m_mutex);
    return m_clients.size();
}

void Broker::refreshAuth(const storage::Collection& collection, const std::string& action,
                         const nlohmann::json& row) {
    if (!collection.isAuth()) return;
    const auto id = row.value("id", std::string());
    std::vector<std::shared_ptr<EventStream>> revoked;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [_, client] : m_clients) {
            const auto& caller = *client->caller;
            // The collection is compared by address, so the caller must point at the very object
            // passed here.
            if (!caller.isRecord() || caller.collection != &collection || caller.id() != id) continue;
            // A deleted account, or one whose password changed (a new token key), no longer speaks
            // for this session: its stream ends (the client starts afresh) and it gets no more events.
            const bool voided = action == "delete" || caller.row.value("tokenKey", std::string()) !=
                                                          row.value("tokenKey", std::string());
            if (!voided) {
                auto updated = std::make_shared<access::Caller>(caller);
                updated->row = row;
                client->caller = std::move(updated);
                continue;
            }
            countWatched(*client->subscriptions, -1);
            // The client stays registered until its transport reports the end. With an empty set,
            // disconnect then has nothing left to count down, so the watch counts are not lowered
            // twice.
            client->subscriptions = std::make_shared<Subscriptions>();
            revoked.push_back(client->stream);
        }
    }
    // Closed after the lock is released, since close runs the transport's waker, and one that ends
    // the connection on the spot would come back through disconnect and wait for the same mutex.
    for (const auto& stream : revoked) stream->close();
}

void Broker::publish(const storage::Collection& collection, const std::string& action,
                     const nlohmann::json& row) {
    // The change is committed and answered whatever happens here: a failure loses the event, never
    // the write's answer.
    try {
        // The order matters: sessions voided here have lost their subscriptions before prepare
        // collects its subscribers.
        refreshAuth(collection, action, row);
        deliver(prepare(collection, action, row));
    } catch (const std::exception& e) {
        std::cerr << "realtime: the " << action << " of a " << collection.name
                  << " record was not announced: " << e.what() << '\n';
    }
}

std::vector<Delivery> Broker::prepare(const storage::Collection& collection, const std::string& action,
                                      const nlohmann::json& row) {
    struct Subscriber {
        std::shared_ptr<Client> client;
        std::shared_ptr<const access::Caller> caller;
        std::shared_ptr<const Subscriptions> subscriptions;
    };
    auto aboutThis = [&](const Subscriptions& subscriptions) {
        for (const auto& [_, topic] : subscriptions)
            if (topic && (topic->collection == collection.name || topic->collection == collection.id))
                return true;
        return false;
    };
    // Only the clients with a topic of this collection are looked at further.
    std::vector<Subscriber> subscribers;
    {
        std::lock_guard lock(m_mutex);
        if (!m_watched.contains(collection.name) && !m_watched.contains(collection.id)) return {};
        for (const auto& [_, client] : m_clients)
            if (aboutThis(*client->subscriptions))
                subscribers.push_back({client, client->caller, client->subscriptions});
    }
    if (subscribers.empty()) return {};
    const auto id = row.value("id", std::string());
    const storage::RowMatcher matcher(collection, row);
    // Each distinct condition is compiled once per caller identity and each distinct compiled
    // condition evaluated once, however many subscriptions repeat it.
    std::map<std::string, std::optional<storage::Sql>> compiled;
    std::map<std::string, bool> evaluated;
    auto passes = [&](const std::string& condition, const access::Caller& caller) {
        // A failed compilation leaves the entry empty, and that is remembered too: the same
        // condition is refused for this caller again without a second attempt.
        auto [entry, isNew] = compiled.try_emplace(condition + '\x1f' + authKey(caller));
        if (isNew) {
            try {
                filter::CompileContext ctx{collection};
                ctx.authRecord = caller.authRecord();
                entry->second = filter::compileFilter(condition, ctx);
            } catch (const std::exception&) {
                // a bad filter drops the event silently
            }
        }
        if (!entry->second) return false;
        const auto key = cacheKey(*entry->second);
        if (auto it = evaluated.find(key); it != evaluated.end()) return it->second;
        bool ok = false;
        try {
            ok = matcher.matches(*entry->second);
        } catch (const storage::DatabaseError&) {
            ok = false;  // a condition SQLite refuses for this row drops the event like any bad filter
        }
        evaluated.emplace(key, ok);
        return ok;
    };

    std::vector<Delivery> deliveries;
    std::map<std::string, std::string> payloads;
    for (const auto& [client, callerOf, subscriptions] : subscribers) {
        const auto& caller = *callerOf;
        for (const auto& [subscription, topic] : *subscriptions) {
            if (!topic || (topic->collection != collection.name && topic->collection != collection.id))
                continue;
            if (topic->recordId != "*" && topic->recordId != id) continue;
            if (!caller.isAdmin()) {
                // The list rule governs "*" keys, the view rule single records. No rule at all
                // means admins only, an empty rule lets everyone through, and any other text has
                // to hold for this row and caller.
                const auto& rule = topic->recordId == "*" ? collection.rules.list : collection.rules.view;
                if (!rule || (!rule->empty() && !passes(*rule, caller))) continue;
                // The filter is the subscriber's own text. For callers other than admins, one
                // containing either of these prefixes drops the event; the collection's rules are
                // not held to this.
                if (topic->filter.find("@collection.") != std::string::npos ||
                    topic->filter.find("@request.") != std::string::npos)
                    continue;
            }
            if (!topic->filter.empty() && !passes(topic->filter, caller)) continue;
            // Subscribers that see the record the same way share one serialisation: only the
            // `fields` option and, for auth records, who is looking change it.
            const std::string viewKey =
                topic->fields + '\x1f' +
                (collection.isAuth() ? std::to_string(static_cast<int>(caller.kind)) + caller.id()
                                     : std::string());
            auto payload = payloads.find(viewKey);
            if (payload == payloads.end()) {
                nlohmann::json data = {
                    {"action", action},
                    {"record",
                     access::applyFieldsParam(access::publicRecord(collection, row, caller), topic->fields)}};
                // Stored text that is no UTF-8 (written before it was refused) must not lose the event.
                payload =
                    payloads
                        .emplace(viewKey, data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
                        .first;
            }
            deliveries.push_back({client->stream, frame(client->id, subscription, payload->second)});
        }
    }
    return deliveries;
}

void Broker::deliver(const std::vector<Delivery>& deliveries) {
    for (const auto& d : deliveries) d.stream->push(d.message);
}

}  // namespace zano::realtime
