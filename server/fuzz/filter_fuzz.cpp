// Feeds arbitrary text to the filter and sort compilers. Whatever compiles must also be SQL that
// SQLite accepts with exactly as many placeholders as bound parameters.

#include "filter/filter.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace zano;

storage::Field makeField(std::string name, storage::FieldType type, bool hidden = false) {
    storage::Field field;
    field.name = std::move(name);
    field.type = type;
    field.hidden = hidden;
    return field;
}

// Built once and shared by all inputs. The field names must match the columns of table r in
// database(), because the compiled SQL is run there; a field without its column would look like a
// compiler fault.
const storage::Collection& collection() {
    static const storage::Collection c = [] {
        storage::Collection made;
        made.name = "records";
        made.fields = {makeField("id", storage::FieldType::Text),
                       makeField("created", storage::FieldType::Date),
                       makeField("name", storage::FieldType::Text),
                       makeField("qty", storage::FieldType::Number),
                       makeField("active", storage::FieldType::Bool),
                       makeField("meta", storage::FieldType::Json),
                       makeField("secret", storage::FieldType::Text, true)};
        return made;
    }();
    return c;
}

// One in-memory database serves the whole run. The first row holds a backslash, % and _, which
// matter to LIKE patterns, and nested JSON. The second is NULL nearly throughout, with text in
// meta that is not JSON, so an expression that cannot cope with either fails while stepping.
sqlite3* database() {
    static sqlite3* db = [] {
        sqlite3* opened = nullptr;
        sqlite3_open(":memory:", &opened);
        sqlite3_exec(
            opened,
            "CREATE TABLE r (id TEXT, created TEXT, name TEXT, qty NUMERIC, active BOOLEAN, meta JSON,"
            " secret TEXT);"
            "INSERT INTO r VALUES ('a', '2024-01-01 00:00:00.000Z', 'x\\y%_', 1.5, 1,"
            " '{\"a\":[1,{\"b\":null}]}', 's');"
            "INSERT INTO r VALUES ('b', NULL, NULL, NULL, NULL, 'not json', NULL);",
            nullptr, nullptr, nullptr);
        return opened;
    }();
    return db;
}

// SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it copy the text, and the explicit size
// keeps embedded zero bytes. A value of no listed type stays unbound, which SQLite reads as NULL.
void bind(sqlite3_stmt* statement, int index, const storage::SqlValue& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    else if (const auto* integer = std::get_if<std::int64_t>(&value))
        sqlite3_bind_int64(statement, index, *integer);
    else if (const auto* real = std::get_if<double>(&value))
        sqlite3_bind_double(statement, index, *real);
}

// Aborting is how a finding is reported: the fuzzer then keeps the input that led to it.
void runOrDie(const std::string& text, const storage::Sql& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database(), text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "rejected by SQLite (%s): %s\n", sqlite3_errmsg(database()), text.c_str());
        std::abort();
    }
    if (sqlite3_bind_parameter_count(statement) != static_cast<int>(sql.params.size())) {
        std::fprintf(stderr, "placeholder count mismatch: %s\n", text.c_str());
        std::abort();
    }
    for (std::size_t i = 0; i < sql.params.size(); ++i)
        bind(statement, static_cast<int>(i + 1), sql.params[i]);
    int rc = SQLITE_ROW;
    // The rows themselves do not matter, but stepping through them brings out errors that
    // preparing the statement cannot show.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "failed in SQLite (%s): %s\n", sqlite3_errmsg(database()), text.c_str());
        std::abort();
    }
    sqlite3_finalize(statement);
}

}  // namespace

// The same bytes are tried as a filter and then as a sort, each in its own try block, so a
// rejected filter does not keep the sort from running. FilterError is the expected answer to bad
// input; another exception escapes and ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Static because the context keeps only a pointer to it. The nested profile gives paths below
    // the top level something to find.
    static const nlohmann::json auth = {{"id", "a"}, {"verified", true}, {"n", 2}, {"profile", {{"qty", 1}}}};
    filter::CompileContext context{collection()};
    context.authRecord = &auth;

    try {
        const storage::Sql where = filter::compileFilter(input, context);
        // The alias r is repeated in both queries. An empty filter text would be a syntax error
        // here and so count as a finding.
        runOrDie("SELECT id FROM r AS r WHERE " + where.text, where);
    } catch (const filter::FilterError&) {
    }
    try {
        const storage::Sql order = filter::compileSort(input, context);
        // A sort may compile to nothing, and ORDER BY with nothing after it is not valid SQL.
        if (!order.text.empty()) runOrDie("SELECT id FROM r AS r ORDER BY " + order.text, order);
    } catch (const filter::FilterError&) {
    }
    return 0;
}
