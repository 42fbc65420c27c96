#pragma once
// Callers already resolved from their tokens, so that a signed-in client's requests do not each read
// its account. An entry holds only while the database is unchanged since it was read: any commit, by
// this server or another process, makes every entry stale, so a password change, a deleted account or
// a changed field that rules read takes effect on the next request.

#include "access/caller.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zano::api {

class CallerCache {
public:
    // The caller `token` resolved to while the database was at `dataVersion`, if the token has not
    // expired by `nowSeconds`.
    std::shared_ptr<const access::Caller> find(const std::string& token, std::uint64_t dataVersion,
                                               std::int64_t nowSeconds) const;
    // `caller` was read at `dataVersion` (taken before the read began) from a verified token that
    // expires at `expiresAt` (seconds).
    void store(const std::string& token, access::Caller caller, std::uint64_t dataVersion, double expiresAt);

private:
    struct Entry {
        std::shared_ptr<const access::Caller> caller;
        std::uint64_t dataVersion = 0;
        double expiresAt = 0;
    };
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

}  // namespace zano::api
