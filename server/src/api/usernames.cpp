/*
 * Appends random digits to a base name until a candidate is free; the Connection overload hands
 * the general one a table lookup and a digit source.
 */
#include "api/usernames.h"

#include "auth/random.h"

namespace zano::api {

std::string uniqueUsername(std::string_view base, const NameTaken& taken, const DigitSource& digits) {
    std::string candidate;
    for (int attempt = 0; attempt < kGeneratedUsernameTries; ++attempt) {
        // The suffix grows from 5 digits on the first try to 14 on the tenth.
        candidate = std::string(base) + digits(kGeneratedUsernameDigits + static_cast<std::size_t>(attempt));
        if (!taken(candidate)) break;
    }
    return candidate;
}

std::string uniqueUsername(storage::Connection& c, const storage::Collection& collection) {
    const auto sql = "SELECT 1 FROM " + storage::quoteIdentifier(collection.name) +
                     " WHERE \"username\" = ? COLLATE NOCASE LIMIT 1";
    return uniqueUsername(
        collection.name,
        [&](const std::string& name) {
            // A fresh statement per candidate needs no reset between tries.
            auto st = c.prepare(sql);
            st.bind(1, name);
            return st.step();
        },
        [](std::size_t count) { return auth::randomString(count, "0123456789"); });
}

}  // namespace zano::api
