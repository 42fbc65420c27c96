#pragma once
// A piece of SQL with its bound parameters. Values from outside never enter `text`.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zano::storage {

using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;

struct Sql {
    std::string text;
    std::vector<SqlValue> params;
};

// `"name"` with inner double quotes doubled. Only ever used with names taken from the schema.
inline std::string quoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace zano::storage
