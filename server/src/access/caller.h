#pragma once
// Who is calling: a guest, an administrator or a signed-in record of an auth collection.

#include "storage/schema.h"

#include <nlohmann/json.hpp>

namespace zano::access {

struct Caller {
    enum class Kind { Guest, Admin, Record };
    Kind kind = Kind::Guest;
    nlohmann::json row;  // the admin's or the record's stored row (hidden columns included)
    const storage::Collection* collection = nullptr;  // the record's auth collection

    bool isAdmin() const { return kind == Kind::Admin; }
    bool isRecord() const { return kind == Kind::Record; }
    std::string id() const { return kind == Kind::Guest ? std::string() : row.value("id", std::string()); }
    // The record as rule expressions see it through @request.auth.*; null for guests and admins.
    const nlohmann::json* authRecord() const { return isRecord() ? &row : nullptr; }
};

}  // namespace zano::access
