/*
 * Parses addresses and CIDR blocks into bytes and tests whether an address lies in a block. Both
 * sides go through addressBytes(), so they are compared in one form: IPv4 in the first four bytes,
 * IPv6 in all sixteen, with a flag to tell them apart. An address that does not parse lies in no
 * block.
 */
#include "http/address_range.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace zano::http {

std::optional<AddressRange::Bytes> AddressRange::addressBytes(std::string_view text) {
    if (text.empty() || text.size() > 64) return std::nullopt;
    // inet_pton() needs a terminated string, which a view does not promise.
    const std::string terminated(text);
    Bytes bytes;
    if (::inet_pton(AF_INET, terminated.c_str(), bytes.value.data()) == 1) return bytes;
    if (::inet_pton(AF_INET6, terminated.c_str(), bytes.value.data()) != 1) return std::nullopt;
    // ::ffff:a.b.c.d is how an IPv6 socket shows an IPv4 peer.
    static constexpr std::array<unsigned char, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // Such an address becomes plain IPv4: its last four bytes move to the front and v6 stays
    // false.
    if (std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes.value.begin())) {
        std::copy(bytes.value.begin() + 12, bytes.value.end(), bytes.value.begin());
        std::fill(bytes.value.begin() + 4, bytes.value.end(), 0);
        return bytes;
    }
    bytes.v6 = true;
    return bytes;
}

std::optional<AddressRange> AddressRange::parse(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    const auto slash = text.find('/');
    const auto base = addressBytes(text.substr(0, slash));
    if (!base) return std::nullopt;
    // A base written in the mapped form counts as IPv4 here too, so its prefix may be at most 32.
    const unsigned bits = base->v6 ? 128 : 32;
    unsigned prefix = bits;
    if (slash != std::string_view::npos) {
        const auto digits = text.substr(slash + 1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || prefix > bits)
            return std::nullopt;
    }
    AddressRange range;
    range.m_base = *base;
    range.m_prefix = prefix;
    return range;
}

bool AddressRange::contains(std::string_view address) const {
    const auto bytes = addressBytes(address);
    if (!bytes || bytes->v6 != m_base.v6) return false;
    const unsigned whole = m_prefix / 8;
    if (!std::equal(m_base.value.begin(), m_base.value.begin() + whole, bytes->value.begin())) return false;
    const unsigned rest = m_prefix % 8;
    // Returning here also keeps a /128 block from reading value[16], past the end.
    if (rest == 0) return true;
    const auto mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (m_base.value[whole] & mask) == (bytes->value[whole] & mask);
}

bool TrustedProxies::add(std::string_view text) {
    const auto range = AddressRange::parse(text);
    if (range) m_ranges.push_back(*range);
    return range.has_value();
}

bool TrustedProxies::trusts(std::string_view address) const {
    return std::any_of(m_ranges.begin(), m_ranges.end(),
                       [address](const AddressRange& range) { return range.contains(address); });
}

}  // namespace zano::http
