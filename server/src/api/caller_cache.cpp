/*
 * Keeps resolved callers in a map keyed by token behind one mutex, with find() turning down
 * entries that no longer fit and store() bounding the size.
 */
#include "api/caller_cache.h"

namespace zano::api {

namespace {

// Enough for every device of a large shop; when full, the cache starts again empty.
constexpr std::size_t kMaxEntries = 4096;

}  // namespace

std::shared_ptr<const access::Caller> CallerCache::find(const std::string& token, std::uint64_t dataVersion,
                                                        std::int64_t nowSeconds) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(token);
    // An entry that expires exactly now is already refused. Stale entries stay in the map until
    // store() overwrites or clears them.
    if (it == m_entries.end() || it->second.dataVersion != dataVersion ||
        !(it->second.expiresAt > static_cast<double>(nowSeconds)))
        return nullptr;
    return it->second.caller;
}

void CallerCache::store(const std::string& token, access::Caller caller, std::uint64_t dataVersion,
                        double expiresAt) {
    auto shared = std::make_shared<const access::Caller>(std::move(caller));
    std::lock_guard lock(m_mutex);
    // Replacing a known token does not grow the map, so it never triggers the clearing. Callers
    // already handed out live on through their shared_ptr.
    if (m_entries.size() >= kMaxEntries && !m_entries.count(token)) m_entries.clear();
    m_entries[token] = Entry{std::move(shared), dataVersion, expiresAt};
}

}  // namespace zano::api
