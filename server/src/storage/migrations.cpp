#include "storage/migrations.h"

#include <iostream>
#include <set>

namespace zano::storage {

namespace {

void createMetaTables(Connection& c) {
    c.exec(
        "CREATE TABLE IF NOT EXISTS _schema_versions (version INTEGER PRIMARY KEY, applied TEXT NOT NULL)");
    c.exec(
        "CREATE TABLE IF NOT EXISTS _admins ("
        " id TEXT PRIMARY KEY NOT NULL,"
        " created TEXT NOT NULL DEFAULT '',"
        " updated TEXT NOT NULL DEFAULT '',"
        " email TEXT NOT NULL UNIQUE,"
        " avatar INTEGER NOT NULL DEFAULT 0,"
        " tokenKey TEXT NOT NULL,"
        " passwordHash TEXT NOT NULL,"
        " lastResetSentAt TEXT NOT NULL DEFAULT '')");
}

std::set<std::string> existingColumns(Connection& c, const std::string& table) {
    std::set<std::string> names;
    auto st = c.prepare("SELECT name FROM pragma_table_info(?)");
    st.bind(1, table);
    while (st.step()) names.insert(st.text(0));
    return names;
}

std::string withIfNotExists(const std::string& createIndex) {
    // "CREATE [UNIQUE] INDEX name ..." -> "CREATE [UNIQUE] INDEX IF NOT EXISTS name ..."
    const auto at = createIndex.find("INDEX ");
    if (at == std::string::npos || createIndex.find("IF NOT EXISTS") != std::string::npos) return createIndex;
    return createIndex.substr(0, at + 6) + "IF NOT EXISTS " + createIndex.substr(at + 6);
}

// A unique index that the stored rows already break is left out, with a note, rather than keeping
// the server from starting; the rows stay as they are for someone to look at.
void createIndex(Connection& c, const std::string& index) {
    try {
        c.exec(withIfNotExists(index));
    } catch (const DatabaseError& e) {
        if ((e.code & 0xff) != SQLITE_CONSTRAINT) throw;
        std::cerr << "index left out, the stored rows break it: " << index << " (" << e.what() << ")\n";
    }
}

void applyCollection(Connection& c, const Collection& col) {
    const auto table = quoteIdentifier(col.name);
    std::string create = "CREATE TABLE IF NOT EXISTS " + table + " (\"id\" TEXT PRIMARY KEY NOT NULL";
    for (const auto& f : col.fields) {
        if (f.name == "id") continue;
        create += ", " + columnDefinition(f);
    }
    create += ")";
    c.exec(create);

    const auto present = existingColumns(c, col.name);
    for (const auto& f : col.fields)
        if (!present.count(f.name)) c.exec("ALTER TABLE " + table + " ADD COLUMN " + columnDefinition(f));

    if (col.isAuth()) {
        c.exec("CREATE UNIQUE INDEX IF NOT EXISTS " + quoteIdentifier("_" + col.id + "_email_idx") + " ON " +
               table + " (\"email\") WHERE \"email\" != ''");
        c.exec("CREATE UNIQUE INDEX IF NOT EXISTS " + quoteIdentifier("_" + col.id + "_username_idx") +
               " ON " + table + " (\"username\" COLLATE NOCASE)");
    }
    c.exec("CREATE INDEX IF NOT EXISTS " + quoteIdentifier("_" + col.id + "_created_idx") + " ON " + table +
           " (\"created\")");
    for (const auto& index : col.indexes) createIndex(c, index);
}

// Businesses made before they named their owner: the owner is the business's first "admin" account.
// Access rules read the owner, so it is filled in once, when the data directory is upgraded.
void fillBusinessOwners(Connection& c) {
    const auto businesses = existingColumns(c, "businesses");
    const auto users = existingColumns(c, "user");
    if (!businesses.count("owner") || !users.count("role") || !users.count("business_id")) return;
    c.exec(
        "UPDATE \"businesses\" SET \"owner\" = COALESCE((SELECT u.\"id\" FROM \"user\" u"
        " WHERE u.\"business_id\" = \"businesses\".\"id\" AND u.\"role\" = 'admin'"
        " ORDER BY u.\"created\", u.\"id\" LIMIT 1), '') WHERE \"owner\" = ''");
}

// Businesses registered before they named their country and currency sell in Kenyan shillings,
// as they always did; a field already set stays as it is.
void fillBusinessCountryAndCurrency(Connection& c) {
    const auto businesses = existingColumns(c, "businesses");
    if (!businesses.count("country") || !businesses.count("currency_code")) return;
    c.exec("UPDATE \"businesses\" SET \"country\" = 'Kenya' WHERE \"country\" = ''");
    c.exec("UPDATE \"businesses\" SET \"currency_code\" = 'KES' WHERE \"currency_code\" = ''");
}

void upgradeBusinesses(Connection& c) {
    fillBusinessOwners(c);
    fillBusinessCountryAndCurrency(c);
}

// Changes to stored rows that a schema version brings, each run once when a data directory written
// by an older version is opened.
struct DataStep {
    int version;
    void (*run)(Connection&);
};
constexpr DataStep kDataSteps[] = {{5, upgradeBusinesses}};

}  // namespace

// RecordStore::insertedRow() knows these defaults: a change here is a change there.
std::string columnDefinition(const Field& field) {
    const auto name = quoteIdentifier(field.name) + " " + std::string(columnType(field));
    if (field.multiple()) return name + " DEFAULT '[]' NOT NULL";
    switch (field.type) {
        case FieldType::Number:
            return name + " DEFAULT 0 NOT NULL";
        case FieldType::Bool:
            return name + " DEFAULT FALSE NOT NULL";
        case FieldType::Json:
            return name + " DEFAULT NULL";
        default:
            return name + " DEFAULT '' NOT NULL";
    }
}

std::string_view columnType(const Field& field) {
    if (field.multiple()) return "JSON";
    switch (field.type) {
        case FieldType::Number:
            return "NUMERIC";
        case FieldType::Bool:
            return "BOOLEAN";
        case FieldType::Json:
            return "JSON";
        default:
            return "TEXT";
    }
}

void applySchema(Database& db, const Schema& schema) {
    db.write([&](Connection& c) {
        createMetaTables(c);
        int stored = 0;
        {
            auto st = c.prepare("SELECT COALESCE(MAX(version), 0) FROM _schema_versions");
            if (st.step()) stored = static_cast<int>(st.integer(0));
        }
        if (stored > schema.version())
            throw DatabaseError("the data directory was written by a newer server (schema version " +
                                    std::to_string(stored) + ")",
                                SQLITE_ERROR);
        // Additive changes (new collections, fields, indexes) are reconciled on every start;
        // each schema version is recorded once.
        for (const auto& col : schema.collections()) applyCollection(c, col);
        for (const auto& step : kDataSteps)
            if (stored < step.version && step.version <= schema.version()) step.run(c);
        if (stored < schema.version()) {
            auto st =
                c.prepare("INSERT INTO _schema_versions (version, applied) VALUES (?, datetime('now'))");
            st.bind(1, static_cast<std::int64_t>(schema.version()));
            st.run();
        }
    });
}

}  // namespace zano::storage
