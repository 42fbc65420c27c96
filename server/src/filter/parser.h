#pragma once
// Parses filter text into an Expression. A pure function of its input.

#include "filter/ast.h"

#include <cstddef>
#include <string_view>

namespace zano::filter {

// Bounds that keep a hostile filter from costing the server much.
inline constexpr std::size_t kMaxFilterLength = 3500;
inline constexpr int kMaxNestingDepth = 50;
inline constexpr int kMaxComparisons = 200;

// Throws FilterError when the text is not a well-formed, non-empty expression within the bounds.
Expression parseFilter(std::string_view filter);

}  // namespace zano::filter
