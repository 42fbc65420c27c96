#pragma once
// The address a request comes from when it reaches us through reverse proxies we trust.

#include "http/address_range.h"

#include <string>
#include <string_view>

namespace zano::http {

// The client's address: `peer` itself unless it is a trusted proxy; then, reading X-Forwarded-For
// from the right (each proxy appends the address it was reached from), the first address that is not
// a trusted proxy. A proxy's word counts only for the hop it saw, so a client cannot pose as another
// by sending a header of its own. `peer` again when the header names nobody usable.
std::string clientAddress(const std::string& peer, std::string_view forwardedFor,
                          const TrustedProxies& trustedProxies);

}  // namespace zano::http
