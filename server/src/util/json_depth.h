#pragma once
// Guards the JSON parser, which recurses once per nesting level, against bodies nested deep
// enough to exhaust a thread's stack.

#include <nlohmann/json.hpp>

#include <string_view>

namespace zano::util {

inline constexpr int kMaxJsonDepth = 512;

// True when the text nests arrays or objects deeper than `maxDepth` (brackets inside strings do not count).
bool jsonNestsDeeperThan(std::string_view text, int maxDepth = kMaxJsonDepth);

// Parses JSON from outside; a discarded value when it is malformed or nested too deep.
nlohmann::json parseUntrustedJson(std::string_view text);

}  // namespace zano::util
