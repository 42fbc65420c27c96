/*
 * Finds the client's address behind proxies by reading the forwarded list from right to left and
 * stopping at the first entry that is not a listed proxy. A peer that is not listed itself is
 * returned at once and its list ignored.
 */
#include "http/forwarded_for.h"

namespace zano::http {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string clientAddress(const std::string& peer, std::string_view forwardedFor,
                          const TrustedProxies& trustedProxies) {
    if (!trustedProxies.trusts(peer)) return peer;
    std::string hop = peer;
    while (!forwardedFor.empty()) {
        const auto comma = forwardedFor.rfind(',');
        const auto entry =
            trimmed(comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1));
        forwardedFor = comma == std::string_view::npos ? std::string_view() : forwardedFor.substr(0, comma);
        // An empty or overlong entry ends the walk, and the result is then the peer.
        if (entry.empty() || entry.size() > 64) break;
        hop = std::string(entry);
        if (!trustedProxies.trusts(hop)) return hop;
    }
    return trustedProxies.trusts(hop) ? peer : hop;
}

}  // namespace zano::http
