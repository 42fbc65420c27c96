#pragma once
// Names under which uploaded files are stored, and the check that a name is safe as a path part.

#include <string>
#include <string_view>

namespace zano::api {

inline constexpr std::size_t kMaxFileNameLength = 255;

// `<snake_cased base>_<10 random [A-Za-z0-9]><extension>`, e.g. "My Photo.PNG" →
// "my_photo_k3v9x0a2bq.PNG". The base is cut to 100 characters and padded with 10 random
// characters when shorter than 3; the extension is the last one, keeps its case, loses characters
// outside [A-Za-z0-9_.*-+=#] and is cut to 20 characters. Directory parts of the original name are
// folded into the base, so the result is always a single safe path component (isSafeFileName).
std::string storedFileName(std::string_view originalName);

// True only for a non-empty name of at most kMaxFileNameLength characters from
// [A-Za-z0-9_.*-+=#] that does not start with '.' and contains no "..".
bool isSafeFileName(std::string_view name);

}  // namespace zano::api
