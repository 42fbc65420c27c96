#pragma once
// Records of a collection as JSON objects of column values, read and written with bound SQL.

#include "storage/database.h"
#include "storage/schema.h"
#include "storage/sql.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace zano::storage {

struct ListQuery {
    Sql where;    // boolean SQL over alias "r"; "1=1" for all
    Sql orderBy;  // text after ORDER BY, or empty
    int page = 1;
    int perPage = 30;
    bool skipTotal = false;
};

// Called for each row of a read, the statement positioned on it (all columns, selected as r.*).
using RowVisitor = std::function<void(const Statement&)>;

// Reads the current row of `st` (selected as r.*) as a JSON object of typed column values.
nlohmann::json rowToJson(const Collection& collection, const Statement& st);

class RecordStore {
public:
    explicit RecordStore(Database& db) : m_db(db) {}

    // Visits the page's rows in order and returns the total count (-1 when skipped), all from one
    // read transaction.
    long long list(const Collection& collection, const ListQuery& query, const RowVisitor& visit);
    // The row with this id that also satisfies `where` (alias "r"), if any.
    std::optional<nlohmann::json> find(const Collection& collection, const std::string& id,
                                       const Sql* where = nullptr);
    // The same, visited in place; false when there is no such row.
    bool find(const Collection& collection, const std::string& id, const Sql* where, const RowVisitor& visit);
    std::optional<nlohmann::json> findBy(Connection& c, const Collection& collection,
                                         const std::string& column, const std::string& value);

    // Writes within a transaction opened by Database::write.
    static std::optional<nlohmann::json> findIn(Connection& c, const Collection& collection,
                                                const std::string& id);
    static void insert(Connection& c, const Collection& collection, const nlohmann::json& row);
    // The row findIn() would read right after insert() stored `row`, made from the values without
    // reading it; none when a value's stored form is not certain that way (then read it).
    static std::optional<nlohmann::json> insertedRow(Connection& c, const Collection& collection,
                                                     nlohmann::json row);
    static void update(Connection& c, const Collection& collection, const std::string& id,
                       const nlohmann::json& changes);
    static bool remove(Connection& c, const Collection& collection, const std::string& id);
    // The ids of the rows that satisfy `where` (alias "r").
    std::set<std::string> ids(const Collection& collection, const Sql& where);
    // True when the row with this id satisfies `where`.
    static bool matches(Connection& c, const Collection& collection, const std::string& id, const Sql& where);

    Database& database() { return m_db; }

private:
    Database& m_db;
};

// Converts a JSON value to the SQL value stored for a field.
SqlValue toColumnValue(const Field& field, const nlohmann::json& value);

}  // namespace zano::storage
