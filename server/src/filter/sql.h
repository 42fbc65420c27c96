#pragma once
// A piece of SQL with its bound parameters. Values from outside never enter `text`.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zano::filter {

using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;

struct Sql {
    std::string text;
    std::vector<SqlValue> params;
};

}  // namespace zano::filter
