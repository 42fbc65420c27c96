#pragma once
// Small helpers to assemble SQL text together with its positional parameters.

#include "filter/filter.h"

#include <string_view>
#include <utility>

namespace zano::filter {

inline void append(Sql& out, std::string_view text) {
    out.text += text;
}

inline void append(Sql& out, const Sql& piece) {
    out.text += piece.text;
    out.params.insert(out.params.end(), piece.params.begin(), piece.params.end());
}

inline Sql boundValue(SqlValue value) {
    return Sql{"?", {std::move(value)}};
}

}  // namespace zano::filter
