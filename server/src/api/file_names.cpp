#include "api/file_names.h"

#include "auth/random.h"

namespace zano::api {
namespace {

constexpr std::size_t kMaxBaseLength = 100;
constexpr std::size_t kMinBaseLength = 3;
constexpr std::size_t kMaxExtensionLength = 20;  // including the dot
constexpr std::size_t kRandomPartLength = 10;

bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}

bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAlphanumeric(char c) {
    return isLower(c) || isUpper(c) || isDigit(c);
}

bool isFileNameChar(char c) {
    return isAlphanumeric(c) || std::string_view("_.*-+=#").find(c) != std::string_view::npos;
}

// Lower snake case: every run of characters other than ASCII letters and digits becomes one '_',
// and a capital following a lower-case letter or digit starts a new word ("MyPhoto" → "my_photo").
std::string snakeCase(std::string_view text) {
    std::string out;
    bool pendingSeparator = false;
    char previous = '\0';
    for (char c : text) {
        if (!isAlphanumeric(c)) {
            pendingSeparator = true;
            previous = c;
            continue;
        }
        if (isUpper(c) && (isLower(previous) || isDigit(previous))) {
            pendingSeparator = true;
        }
        if (pendingSeparator && !out.empty()) {
            out += '_';
        }
        pendingSeparator = false;
        out += isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
        previous = c;
    }
    return out;
}

// Position of the dot starting the last extension, or npos; directory separators end the search.
std::size_t extensionStart(std::string_view name) {
    const auto dot = name.find_last_of("./\\");
    return dot != std::string_view::npos && name[dot] == '.' ? dot : std::string_view::npos;
}

std::string sanitizedExtension(std::string_view extension) {
    std::string out = ".";
    for (char c : extension.substr(1)) {
        if (isFileNameChar(c) && c != '.') {
            out += c;
        }
    }
    if (out.size() == 1) {
        return {};  // nothing usable after the dot
    }
    return out.substr(0, kMaxExtensionLength);
}

}  // namespace

std::string storedFileName(std::string_view originalName) {
    const auto dot = extensionStart(originalName);
    const std::string_view baseName = originalName.substr(0, dot);
    const std::string extension =
        dot == std::string_view::npos ? std::string{} : sanitizedExtension(originalName.substr(dot));

    std::string base = snakeCase(baseName).substr(0, kMaxBaseLength);
    while (!base.empty() && base.back() == '_') {
        base.pop_back();  // the cut may have ended on a word separator
    }
    if (base.size() < kMinBaseLength) {
        base += auth::randomString(kRandomPartLength, auth::kAlphanumeric);
    }
    return base + '_' + auth::randomString(kRandomPartLength, auth::kAlphanumeric) + extension;
}

bool isSafeFileName(std::string_view name) {
    if (name.empty() || name.size() > kMaxFileNameLength || name.front() == '.' ||
        name.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : name) {
        if (!isFileNameChar(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace zano::api
