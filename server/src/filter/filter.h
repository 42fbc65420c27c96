#pragma once
// The record filter and sort languages, compiled to SQLite with every value bound as a parameter.

#include "storage/schema.h"
#include "storage/sql.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zano::filter {

class CollectionJoins;

// Filters and sorts compile to the SQL fragments that storage runs.
using storage::Sql;
using storage::SqlValue;

// A filter or sort that does not parse, or names a field the collection does not have.
struct FilterError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CompileContext {
    const storage::Collection& collection;
    // SQL alias of the collection's table in the surrounding query, e.g. "r".
    std::string tableAlias = "r";
    // The caller's auth record as served by the API (fields by name), or null for a guest.
    // `@request.auth.<field>` resolves against it; for a guest every such field is NULL.
    const nlohmann::json* authRecord = nullptr;
    // The clock behind @now, @todayStart, ... (UTC).
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    // The HTTP method behind `@request.method`.
    std::string requestMethod = "GET";
    // The body of a create or update as rules read it through `@request.data.<key>`, each field's
    // modifiers resolved to the value they give; null (nothing submitted) elsewhere.
    const nlohmann::json* requestData = nullptr;
    // The collections `@collection.<name>.<field>` may reach; without it such a name is refused.
    const storage::Schema* schema = nullptr;
    // Filled while compiling: the joins the `@collection` names ask for. Set by compileFilter().
    CollectionJoins* joins = nullptr;
};

// Compiles a filter expression to a boolean SQL expression. An empty string yields "1=1".
Sql compileFilter(std::string_view filter, const CompileContext& context);

// Compiles a sort list ("-created,id", "@random") to the text after ORDER BY. Empty yields "".
Sql compileSort(std::string_view sort, const CompileContext& context);

}  // namespace zano::filter
