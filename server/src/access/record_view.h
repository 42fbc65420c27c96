#pragma once
// The public JSON of a stored record: system keys added, hidden columns removed, `fields` applied.

#include "access/caller.h"
#include "storage/schema.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zano::access {

nlohmann::json publicRecord(const storage::Collection& collection, const nlohmann::json& row,
                            const Caller& caller);

// The top-level keys a `fields` parameter keeps ("id, name:excerpt(20)" keeps id and name);
// none when it keeps every key (empty, or "*" among them). Names alone that are all blank keep none.
std::optional<std::vector<std::string>> keptFields(const std::string& fields);

// Keeps only the listed top-level keys ("id,name"); "*" or empty keeps everything.
nlohmann::json applyFieldsParam(const nlohmann::json& record, const std::string& fields);

}  // namespace zano::access
