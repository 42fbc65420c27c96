#pragma once
// Blocks of IP addresses written as CIDR ("10.0.0.0/8", "fd00::/8") or as one address ("10.0.0.1").

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace zano::http {

class AddressRange {
public:
    // The block `text` names, or nothing when it is no address or the prefix does not fit it.
    static std::optional<AddressRange> parse(std::string_view text);

    // Whether `address` (an address as text, as the listener reports peers) lies in the block.
    // An IPv4 address seen through an IPv6 socket (::ffff:10.0.0.1) counts as the IPv4 address.
    bool contains(std::string_view address) const;

private:
    struct Bytes {
        std::array<unsigned char, 16> value{};
        bool v6 = false;
    };
    static std::optional<Bytes> addressBytes(std::string_view text);

    Bytes m_base;
    unsigned m_prefix = 0;
};

// The reverse proxies whose X-Forwarded-For is believed.
class TrustedProxies {
public:
    // Adds the block `text` names; false when it names none.
    bool add(std::string_view text);
    bool empty() const { return m_ranges.empty(); }
    bool trusts(std::string_view address) const;

private:
    std::vector<AddressRange> m_ranges;
};

}  // namespace zano::http
