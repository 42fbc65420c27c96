#pragma once
// Records of a collection as JSON objects of column values, read and written with bound SQL.

#include "storage/database.h"
#include "storage/schema.h"
#include "storage/sql.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace zano::storage {

struct ListQuery {
    Sql where;    // boolean SQL over alias "r"; "1=1" for all
    Sql orderBy;  // text after ORDER BY, or empty
    int page = 1;
    int perPage = 30;
    bool skipTotal = false;
};

struct ListResult {
    nlohmann::json items = nlohmann::json::array();  // raw rows, all columns
    long long totalItems = -1;                       // -1 when skipped
};

// Reads the current row of `st` (selected as r.*) as a JSON object of typed column values.
nlohmann::json rowToJson(const Collection& collection, const Statement& st);

class RecordStore {
public:
    explicit RecordStore(Database& db) : m_db(db) {}

    ListResult list(const Collection& collection, const ListQuery& query);
    // The row with this id that also satisfies `where` (alias "r"), if any.
    std::optional<nlohmann::json> find(const Collection& collection, const std::string& id,
                                       const Sql* where = nullptr);
    std::optional<nlohmann::json> findBy(Connection& c, const Collection& collection,
                                         const std::string& column, const std::string& value);

    // Writes within a transaction opened by Database::write.
    static std::optional<nlohmann::json> findIn(Connection& c, const Collection& collection,
                                                const std::string& id);
    static void insert(Connection& c, const Collection& collection, const nlohmann::json& row);
    static void update(Connection& c, const Collection& collection, const std::string& id,
                       const nlohmann::json& changes);
    static bool remove(Connection& c, const Collection& collection, const std::string& id);
    // True when the row with this id satisfies `where`.
    static bool matches(Connection& c, const Collection& collection, const std::string& id, const Sql& where);

    Database& database() { return m_db; }

private:
    Database& m_db;
};

// Converts a JSON value to the SQL value stored for a field.
SqlValue toColumnValue(const Field& field, const nlohmann::json& value);

}  // namespace zano::storage
