#pragma once
// UTF-8 validation for text taken from outside.

#include <string_view>

namespace zano::util {

// True when `text` is well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut short.
bool isValidUtf8(std::string_view text);

}  // namespace zano::util
