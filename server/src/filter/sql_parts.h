#pragma once
// Small helpers to assemble SQL text together with its positional parameters.

#include "filter/sql.h"

#include <string_view>
#include <utility>

namespace zano::filter {

inline void append(Sql& out, std::string_view text) { out.text += text; }

inline void append(Sql& out, const Sql& piece) {
    out.text += piece.text;
    out.params.insert(out.params.end(), piece.params.begin(), piece.params.end());
}

inline Sql boundValue(SqlValue value) { return Sql{"?", {std::move(value)}}; }

// `"name"` with inner double quotes doubled.
inline std::string quoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace zano::filter
