#include "auth/random.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace zano::auth {

void ensureSodium() {
    // A function-local static is initialised exactly once, even under concurrent first calls.
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

std::string randomString(std::size_t length, std::string_view alphabet) {
    if (alphabet.empty() || alphabet.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::invalid_argument("randomString: alphabet size out of range");
    }
    ensureSodium();
    std::string result;
    result.reserve(length);
    if (alphabet.size() > 256) {
        const auto upperBound = static_cast<std::uint32_t>(alphabet.size());
        while (result.size() < length) result += alphabet[randombytes_uniform(upperBound)];
        return result;
    }
    // Bytes from one call (a system call each) rather than one call per character; a byte at or
    // above the largest multiple of the alphabet's size is skipped, so every character is as likely.
    const unsigned size = static_cast<unsigned>(alphabet.size());
    const unsigned limit = 256 - 256 % size;
    unsigned char pool[128];
    while (result.size() < length) {
        const std::size_t wanted = std::min(sizeof pool, 2 * (length - result.size()));
        randombytes_buf(pool, wanted);
        for (std::size_t i = 0; i < wanted && result.size() < length; ++i)
            if (pool[i] < limit) result += alphabet[pool[i] % size];
    }
    return result;
}

std::string newRecordId() {
    return randomString(15, kLowerAlphanumeric);
}

std::string newTokenKey() {
    return randomString(50, kAlphanumeric);
}

std::string randomBytes(std::size_t n) {
    ensureSodium();
    std::string result(n, '\0');
    randombytes_buf(result.data(), result.size());
    return result;
}

}  // namespace zano::auth
