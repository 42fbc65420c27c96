#include "filter/request_values.h"

#include <string>

namespace zano::filter {

namespace {

constexpr std::string_view kAuthPrefix = "@request.auth.";

SqlValue authValue(std::string_view path, const nlohmann::json* record) {
    const nlohmann::json* value = record;
    while (value != nullptr) {
        if (!value->is_object()) return std::monostate{};
        const std::size_t dot = path.find('.');
        const auto found = value->find(std::string(path.substr(0, dot)));
        if (found == value->end()) return std::monostate{};
        if (dot == std::string_view::npos) return sqlValueFromJson(*found);
        value = &*found;
        path.remove_prefix(dot + 1);
    }
    return std::monostate{};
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
        return authValue(identifier.substr(kAuthPrefix.size()), context.authRecord);
    if (identifier == "@request.method") return context.requestMethod;
    throw FilterError("unsupported identifier '" + std::string(identifier) + "'");
}

}  // namespace zano::filter
