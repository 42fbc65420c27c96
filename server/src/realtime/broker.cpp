#include "realtime/broker.h"

#include "access/record_view.h"
#include "auth/random.h"
#include "filter/filter.h"
#include "storage/record_store.h"

#include <map>

namespace zano::realtime {

namespace {

constexpr std::size_t kClientIdLength = 40;
constexpr std::string_view kClientIdAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string frame(const std::string& clientId, const std::string& event, const std::string& data) {
    return "id:" + clientId + "\nevent:" + event + "\ndata:" + data + "\n\n";
}

std::string cacheKey(const storage::Sql& sql) {
    std::string key = sql.text;
    for (const auto& p : sql.params) {
        key += '\x1f';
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

}  // namespace

std::shared_ptr<EventStream> Broker::connect() {
    auto client = std::make_shared<Client>();
    client->id = auth::randomString(kClientIdLength, kClientIdAlphabet);
    client->stream = std::make_shared<EventStream>();
    client->stream->push(frame(client->id, "PB_CONNECT", nlohmann::json{{"clientId", client->id}}.dump()));
    client->stream->setOnDisconnect([this, id = client->id] { disconnect(id); });
    std::lock_guard lock(m_mutex);
    m_clients[client->id] = client;
    return client->stream;
}

Broker::SubscribeResult Broker::subscribe(const std::string& clientId, const access::Caller& caller,
                                          std::vector<std::string> subscriptions) {
    std::lock_guard lock(m_mutex);
    auto it = m_clients.find(clientId);
    if (it == m_clients.end()) return SubscribeResult::UnknownClient;
    auto& client = *it->second;
    // A client that subscribed with an identity keeps it; a guest may sign in.
    if (client.caller.kind != access::Caller::Kind::Guest && !sameAuth(client.caller, caller))
        return SubscribeResult::AuthMismatch;
    client.caller = caller;
    client.subscriptions.clear();
    for (auto& key : subscriptions) {
        auto topic = parseTopic(key);
        client.subscriptions.emplace_back(std::move(key), std::move(topic));
    }
    return SubscribeResult::Ok;
}

void Broker::disconnect(const std::string& clientId) {
    std::lock_guard lock(m_mutex);
    m_clients.erase(clientId);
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
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            auto& caller = it->second->caller;
            if (!caller.isRecord() || caller.collection != &collection || caller.id() != id) {
                ++it;
                continue;
            }
            // A deleted account, or one whose password changed (a new token key), no longer
            // speaks for this session: its stream ends and the client starts afresh.
            const bool voided = action == "delete" || caller.row.value("tokenKey", std::string()) !=
                                                          row.value("tokenKey", std::string());
            if (!voided) {
                caller.row = row;
                ++it;
                continue;
            }
            revoked.push_back(it->second->stream);
            it = m_clients.erase(it);
        }
    }
    for (const auto& stream : revoked) stream->close();
}

std::vector<Delivery> Broker::prepare(storage::Connection& c, const storage::Collection& collection,
                                      const std::string& action, const nlohmann::json& row) {
    refreshAuth(collection, action, row);
    std::vector<std::shared_ptr<Client>> clients;
    {
        std::lock_guard lock(m_mutex);
        clients.reserve(m_clients.size());
        for (const auto& [_, client] : m_clients)
            if (!client->subscriptions.empty()) clients.push_back(client);
    }
    const auto id = row.value("id", std::string());
    std::map<std::string, bool> evaluated;  // identical conditions are checked once per change
    auto passes = [&](const std::string& condition, const access::Caller& caller) {
        try {
            filter::CompileContext ctx{collection};
            ctx.authRecord = caller.authRecord();
            const auto sql = filter::compileFilter(condition, ctx);
            const auto key = cacheKey(sql);
            if (auto it = evaluated.find(key); it != evaluated.end()) return it->second;
            const bool ok = storage::RecordStore::matches(c, collection, id, sql);
            evaluated.emplace(key, ok);
            return ok;
        } catch (const storage::DatabaseError& e) {
            // A filter SQLite refuses for this row drops the event like any bad filter; the database
            // failing under the check fails the write, so that no stored change goes unannounced.
            if (e.isStatementError() && c.inTransaction()) return false;
            throw;
        } catch (const std::exception&) {
            return false;  // a bad filter drops the event silently
        }
    };

    std::vector<Delivery> deliveries;
    std::map<std::string, std::string> payloads;
    for (const auto& client : clients) {
        access::Caller caller;
        std::vector<std::pair<std::string, std::optional<Topic>>> subscriptions;
        {
            std::lock_guard lock(m_mutex);
            caller = client->caller;
            subscriptions = client->subscriptions;
        }
        for (const auto& [subscription, topic] : subscriptions) {
            if (!topic || (topic->collection != collection.name && topic->collection != collection.id))
                continue;
            if (topic->recordId != "*" && topic->recordId != id) continue;
            if (!caller.isAdmin()) {
                const auto& rule = topic->recordId == "*" ? collection.rules.list : collection.rules.view;
                if (!rule || (!rule->empty() && !passes(*rule, caller))) continue;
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
                // Stored text that is no UTF-8 (written before it was refused) must not fail the write.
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
