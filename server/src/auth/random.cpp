#include "auth/random.h"

#include <sodium.h>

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
    const auto upperBound = static_cast<std::uint32_t>(alphabet.size());
    std::string result(length, '\0');
    for (char& c : result) {
        c = alphabet[randombytes_uniform(upperBound)];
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
