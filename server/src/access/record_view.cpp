/*
 * Turns a stored row into the JSON a caller may see and narrows it to the requested keys.
 * publicRecord() copies the visible fields and decides on the email; applyFieldsParam() then
 * filters by the names keptFields() parsed.
 */
#include "access/record_view.h"

#include <set>
#include <sstream>

namespace zano::access {

nlohmann::json publicRecord(const storage::Collection& collection, const nlohmann::json& row,
                            const Caller& caller) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& field : collection.fields) {
        if (field.hidden) continue;
        auto it = row.find(field.name);
        if (it != row.end()) out[field.name] = *it;
    }
    out["collectionId"] = collection.id;
    out["collectionName"] = collection.name;
    if (collection.isAuth()) {
        // Collections are compared by address, so a record with the same id in another auth
        // collection is not taken for the owner.
        const bool owner =
            caller.isRecord() && caller.collection == &collection && caller.id() == row.value("id", "");
        if (!caller.isAdmin() && !owner && !row.value("emailVisibility", false)) out.erase("email");
    }
    return out;
}

std::optional<std::vector<std::string>> keptFields(const std::string& fields) {
    if (fields.empty()) return std::nullopt;
    std::vector<std::string> keep;
    std::stringstream list(fields);
    for (std::string item; std::getline(list, item, ',');) {
        const auto begin = item.find_first_not_of(' ');
        // Blank items are skipped, so "id,,name" keeps two names and "," gives an empty list, not
        // nullopt.
        if (begin == std::string::npos) continue;
        item = item.substr(begin, item.find_last_not_of(' ') - begin + 1);
        // Cuts a modifier off: "name:excerpt(20)" becomes "name".
        if (const auto colon = item.find(':'); colon != std::string::npos) item.resize(colon);
        if (item == "*") return std::nullopt;
        keep.push_back(item);
    }
    return keep;
}

nlohmann::json applyFieldsParam(const nlohmann::json& record, const std::string& fields) {
    const std::optional<std::vector<std::string>> kept = keptFields(fields);
    if (!kept) return record;
    const std::set<std::string> keep(kept->begin(), kept->end());
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : record.items())
        if (keep.count(key)) out[key] = value;
    return out;
}

}  // namespace zano::access
