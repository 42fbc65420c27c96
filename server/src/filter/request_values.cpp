/*
 * Reads `@request.*` names from the compile context and turns what they name into SQL values.
 * requestValue() picks the source by prefix: the auth record and the submitted data share one path
 * walk, and the data also has the `:isset` form. A path that leads nowhere gives NULL, while an
 * unsupported form throws.
 */
#include "filter/request_values.h"

#include <string>

namespace zano::filter {

namespace {

constexpr std::string_view kAuthPrefix = "@request.auth.";
constexpr std::string_view kDataPrefix = "@request.data.";
constexpr std::string_view kIsSet = ":isset";

// The value at a dotted path into `record`; NULL where the path leads nowhere.
SqlValue valueAt(std::string_view path, const nlohmann::json* record) {
    const nlohmann::json* value = record;
    while (value != nullptr) {
        // Only objects are walked: for `a.b`, an array, a text or a null under `a` gives NULL.
        if (!value->is_object()) return std::monostate{};
        const std::size_t dot = path.find('.');
        const auto found = value->find(std::string(path.substr(0, dot)));
        if (found == value->end()) return std::monostate{};
        // With no further dot this was the last segment, so what was found is the result, even an
        // object or array.
        if (dot == std::string_view::npos) return sqlValueFromJson(*found);
        value = &*found;
        path.remove_prefix(dot + 1);
    }
    return std::monostate{};
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// `<key>` or `<key>:isset`: the submitted value, or whether the key was submitted at all.
SqlValue dataValue(std::string_view path, const nlohmann::json* data) {
    if (endsWith(path, kIsSet)) {
        const std::string key(path.substr(0, path.size() - kIsSet.size()));
        // Only a top-level key can be tested, so `a.b:isset` throws.
        if (key.empty() || key.find_first_of(".:") != std::string::npos)
            throw FilterError("unsupported identifier '@request.data." + std::string(path) + "'");
        // A key submitted as null counts as set and gives 1; no data at all gives 0.
        return std::int64_t{data != nullptr && data->is_object() && data->contains(key) ? 1 : 0};
    }
    // A trailing `:isset` was handled above; a colon still left is refused and not looked up as
    // part of a key.
    if (path.find(':') != std::string_view::npos)
        throw FilterError("unsupported identifier '@request.data." + std::string(path) + "'");
    return valueAt(path, data);
}

}  // namespace

SqlValue sqlValueFromJson(const nlohmann::json& value) {
    if (value.is_boolean()) return std::int64_t{value.get<bool>() ? 1 : 0};
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return std::monostate{};
    return value.dump();
}

SqlValue requestValue(std::string_view identifier, const CompileContext& context) {
    if (identifier.substr(0, kAuthPrefix.size()) == kAuthPrefix)
        return valueAt(identifier.substr(kAuthPrefix.size()), context.authRecord);
    if (identifier.substr(0, kDataPrefix.size()) == kDataPrefix)
        return dataValue(identifier.substr(kDataPrefix.size()), context.requestData);
    if (identifier == "@request.method") return context.requestMethod;
    throw FilterError("unsupported identifier '" + std::string(identifier) + "'");
}

}  // namespace zano::filter
