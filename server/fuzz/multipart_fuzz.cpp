// Feeds arbitrary bytes to the multipart parser as a body with a fixed boundary. Any crash,
// sanitizer report or exception other than MultipartError is a finding.

#include "util/multipart.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& part : zano::util::parseMultipart(body, "fuzzboundary")) {
            if (part.name.empty()) {
                __builtin_trap();  // the parser promises a name for every part it returns
            }
        }
    } catch (const zano::util::MultipartError&) {
    }
    return 0;
}
