#pragma once
// The public JSON of a stored record: system keys added, hidden columns removed, `fields` applied.

#include "access/caller.h"
#include "storage/schema.h"

#include <nlohmann/json.hpp>

#include <string>

namespace zano::access {

nlohmann::json publicRecord(const storage::Collection& collection, const nlohmann::json& row,
                            const Caller& caller);

// Keeps only the listed top-level keys ("id,name"); "*" or empty keeps everything.
nlohmann::json applyFieldsParam(const nlohmann::json& record, const std::string& fields);

}  // namespace zano::access
