#include "auth/password.h"

#include "auth/random.h"

#include <crypt.h>
#include <sodium.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace zano::auth {
namespace {

constexpr std::size_t kBcryptHashLength = 60;  // "$2b$10$" + 22 salt chars + 31 hash chars
constexpr std::size_t kSaltBytes = 16;

// crypt_r's scratch area is about 32 KiB: too big for coroutine or thread stacks, so it lives on
// the heap, and it is wiped afterwards because it holds the derived hash.
struct CryptDataDeleter {
    void operator()(crypt_data* data) const {
        sodium_memzero(data, sizeof *data);
        delete data;
    }
};
using CryptData = std::unique_ptr<crypt_data, CryptDataDeleter>;

CryptData newCryptData() {
    return CryptData(new crypt_data{});  // zero-initialised, as crypt_r requires on first use
}

bool isBcryptAlphabet(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "$2a$NN$" + 53 characters of bcrypt's base64 alphabet.
bool isWellFormedBcrypt(std::string_view hash) {
    if (hash.size() != kBcryptHashLength || hash.substr(0, 2) != "$2" || hash[3] != '$' || hash[6] != '$') {
        return false;
    }
    if (hash[2] != 'a' && hash[2] != 'b' && hash[2] != 'y') {
        return false;
    }
    if (!isDigit(hash[4]) || !isDigit(hash[5])) {
        return false;
    }
    const int cost = (hash[4] - '0') * 10 + (hash[5] - '0');
    if (cost < 4 || cost > 31) {
        return false;
    }
    for (char c : hash.substr(7)) {
        if (!isBcryptAlphabet(c)) {
            return false;
        }
    }
    return true;
}

bool containsNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// crypt_r reports failure either with NULL or with a string starting with '*'.
bool isCryptFailure(const char* result) {
    return result == nullptr || result[0] == '*';
}

}  // namespace

std::string hashPassword(std::string_view password, int cost) {
    if (cost < 4 || cost > 31) {
        throw std::invalid_argument("bcrypt cost must be between 4 and 31");
    }
    if (containsNul(password)) {
        throw std::invalid_argument("password contains a NUL byte");
    }
    const std::string saltBytes = randomBytes(kSaltBytes);
    std::unique_ptr<char, decltype(&std::free)> setting(
        crypt_gensalt_ra("$2b$", static_cast<unsigned long>(cost), saltBytes.data(),
                         static_cast<int>(saltBytes.size())),
        &std::free);
    if (!setting || isCryptFailure(setting.get())) {
        throw std::runtime_error("could not generate a bcrypt salt");
    }
    const std::string passwordCopy(password);  // crypt_r needs a NUL-terminated string
    const auto data = newCryptData();
    const char* result = crypt_r(passwordCopy.c_str(), setting.get(), data.get());
    if (isCryptFailure(result)) {
        throw std::runtime_error("bcrypt hashing failed");
    }
    return result;
}

bool verifyPassword(std::string_view password, std::string_view hash) {
    if (!isWellFormedBcrypt(hash) || containsNul(password)) {
        return false;
    }
    const std::string passwordCopy(password);
    const std::string hashCopy(hash);
    const auto data = newCryptData();
    const char* result = crypt_r(passwordCopy.c_str(), hashCopy.c_str(), data.get());
    if (isCryptFailure(result)) {
        return false;
    }
    const std::string_view computed(result);
    return computed.size() == hashCopy.size() &&
           sodium_memcmp(computed.data(), hashCopy.data(), hashCopy.size()) == 0;
}

}  // namespace zano::auth
