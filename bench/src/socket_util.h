#pragma once
// Small POSIX socket helpers shared by the load engine, the one-shot client and the event-stream clients.

#include <cstdint>
#include <string>

namespace zano::bench {

struct Endpoint {
    std::string host = "127.0.0.1";  // numeric IPv4 loopback address only
    std::uint16_t port = 0;
};

// Starts a non-blocking connect. Returns the descriptor (connect may still be in progress) or -1
// with errno set. Only loopback addresses are accepted: these benchmarks never leave the machine.
int startConnect(const Endpoint& endpoint);

// After the socket became writable: 0 when the connect succeeded, otherwise the socket error.
int connectResult(int fd);

// Raises the soft limit on open descriptors to the hard limit; returns the new soft limit.
long raiseDescriptorLimit();

// True when the address is numeric IPv4 inside 127.0.0.0/8.
bool isLoopback(const std::string& host);

}  // namespace zano::bench
