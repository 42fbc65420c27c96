#pragma once
// What the transport needs to know of a route before it reads the body: how large a body it takes
// (an oversized one is refused before it is read or parsed) and whether it is cheap enough to answer
// on the I/O threads rather than the worker pool.

#include <cstddef>
#include <string_view>

namespace zano::api {

struct BodyLimits {
    // Sign-in, token, password and realtime bodies, and anything else not listed below.
    std::size_t small = 16 * 1024;
    // JSON record bodies and batches.
    std::size_t json = 2 * 1024 * 1024;
    // Multipart record bodies (files) and backup uploads.
    std::size_t upload = 32 * 1024 * 1024;
};

std::size_t bodyLimitFor(const BodyLimits& limits, std::string_view method, std::string_view target,
                         std::string_view contentType);

// The health check and opening an event stream touch no storage and never wait: they stay on the
// I/O threads so they answer while the workers are busy.
bool answersAtOnce(std::string_view method, std::string_view target);

}  // namespace zano::api
