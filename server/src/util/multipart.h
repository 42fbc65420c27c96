#pragma once
// multipart/form-data bodies (uploads and forms carrying @jsonPayload).

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zano::util {

class MultipartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMaxMultipartParts = 1000;

struct Part {
    std::string name;
    // Present when the part is a file upload. An empty string is kept as sent: browsers send
    // `filename=""` for a file input left empty, and the caller decides what that means.
    std::optional<std::string> filename;
    std::string contentType;  // as sent, empty when the part has no Content-Type
    std::string data;
};

// The boundary of a `multipart/form-data` Content-Type (type matched case-insensitively, boundary
// quoted or not). nullopt for other types, a missing boundary, or one outside the 1–70
// characters that a boundary may be made of.
std::optional<std::string> boundaryFromContentType(std::string_view contentType);

// Splits `body` into its parts. Preamble and epilogue are ignored; a line that merely starts with
// the boundary text is part content. The Content-Disposition must be `form-data` with a `name`;
// `filename*=UTF-8''…` (or ISO-8859-1) takes precedence over `filename`.
// Throws MultipartError, and nothing else, for any malformed body: no boundary, missing final
// boundary, a header section without its blank line, a missing or malformed Content-Disposition,
// more than kMaxMultipartParts parts.
std::vector<Part> parseMultipart(std::string_view body, std::string_view boundary);

}  // namespace zano::util
