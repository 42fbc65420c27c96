/*
 * Translates between JSON records and table rows: SQL is built from a collection's fields, values
 * go in through toColumnValue() and come back through columnJson(). The methods that take a
 * Connection run on the caller's, so they see its uncommitted changes, while the others borrow a
 * reader from m_db. Filters are spliced in as text over the table alias r, with their parameters
 * bound in the order their placeholders appear. insertedRow() works out what findIn() would return
 * after insert(), so its helpers have to stay in step with both conversions and with
 * columnDefinition().
 */
#include "storage/record_store.h"

#include "storage/migrations.h"

#include <cmath>

namespace zano::storage {

namespace {

nlohmann::json numberJson(double v) {
    // Whole values come back as JSON integers, so a stored 5.0 is written out as 5. Below 9.0e15,
    // which is under 2^53, a double holds whole numbers exactly and the cast fits.
    if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 9.0e15) return static_cast<std::int64_t>(v);
    return v;
}

nlohmann::json columnJson(const Field* field, const Statement& st, int i) {
    const int type = st.columnType(i);
    if (!field) return type == SQLITE_NULL ? nlohmann::json() : nlohmann::json(st.text(i));
    if (field->storesJson()) {
        if (type == SQLITE_NULL) return field->multiple() ? nlohmann::json::array() : nlohmann::json();
        // With exceptions turned off, text that does not parse gives a discarded value, read here
        // as null, so one bad cell does not fail the whole read.
        auto parsed = nlohmann::json::parse(st.text(i), nullptr, false);
        return parsed.is_discarded() ? nlohmann::json() : parsed;
    }
    switch (field->type) {
        case FieldType::Number:
            // NUMERIC affinity may keep a whole REAL as an INTEGER, so both storage classes turn
            // up in one column.
            if (type == SQLITE_INTEGER) return st.integer(i);
            if (type == SQLITE_FLOAT) return numberJson(st.real(i));
            return 0;
        case FieldType::Bool:
            return type != SQLITE_NULL && st.integer(i) != 0;
        default:
            return type == SQLITE_NULL ? std::string() : st.text(i);
    }
}

std::string selectFrom(const Collection& c) {
    return "SELECT r.* FROM " + quoteIdentifier(c.name) + " r";
}

// An unconditional list needs no WHERE: SQLite then counts through the smallest index.
std::string whereClause(const Sql& where) {
    if (where.text.empty() || where.text == "1=1") return {};
    return " WHERE " + where.text;
}

// What findIn() reads back from the column of `field` once insert() stored `value` there, when
// that is certain without reading it (see toColumnValue() and columnJson()).
std::optional<nlohmann::json> storedValue(const Field& field, nlohmann::json&& value) {
    if (field.storesJson()) {
        // JSON columns have numeric affinity: the text of a bare number may be kept as a number and
        // come back in another form. Any other JSON text is kept as it is and parses back equal.
        if (value.is_number()) return std::nullopt;
        return std::move(value);
    }
    switch (field.type) {
        case FieldType::Number: {
            const double d = value.is_number() ? value.get<double>() : 0.0;
            if (!std::isfinite(d)) return std::nullopt;
            // A fraction such as 2.5 is bound as REAL and numberJson() returns it unchanged.
            if (std::floor(d) != d) return nlohmann::json(d);
            // Larger whole numbers are bound as REAL, which the column's affinity may turn into an
            // INTEGER.
            if (std::fabs(d) < 9.0e15) return nlohmann::json(static_cast<std::int64_t>(d));
            return std::nullopt;
        }
        case FieldType::Bool:
            return nlohmann::json(value.is_boolean() && value.get<bool>());
        default:
            // A value that is not a string was stored by toColumnValue() as empty text, so that is
            // the answer here too.
            return value.is_string() ? std::move(value) : nlohmann::json(std::string());
    }
}

// What findIn() reads from a column that insert() left out: its default in columnDefinition().
nlohmann::json defaultValue(const Field& field) {
    // Tested before the type, as in columnDefinition(): a multiple field defaults to '[]' whatever
    // its type.
    if (field.multiple()) return nlohmann::json::array();
    switch (field.type) {
        case FieldType::Number:
            return std::int64_t{0};
        case FieldType::Bool:
            return false;
        case FieldType::Json:
            return nullptr;
        default:
            return std::string();
    }
}

}  // namespace

// Mismatched values are not rejected but stored as the type's empty value: a string given to a
// Number field becomes 0, a number given to a text field becomes ''.
SqlValue toColumnValue(const Field& field, const nlohmann::json& value) {
    if (field.storesJson()) {
        // Only a single JSON field may hold SQL NULL; columnDefinition() declares the column of a
        // multiple field NOT NULL.
        if (value.is_null() && !field.multiple()) return std::monostate{};
        return value.dump();
    }
    switch (field.type) {
        case FieldType::Number: {
            const double d = value.is_number() ? value.get<double>() : 0.0;
            // 5.0 is bound as the integer 5, 2.5 as a double. The range test also keeps infinity
            // and huge values away from a cast that would be undefined for them.
            if (std::floor(d) == d && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
            return d;
        }
        case FieldType::Bool:
            return static_cast<std::int64_t>(value.is_boolean() && value.get<bool>() ? 1 : 0);
        default:
            return value.is_string() ? value.get<std::string>() : std::string();
    }
}

nlohmann::json rowToJson(const Collection& collection, const Statement& st) {
    nlohmann::json out = nlohmann::json::object();
    for (int i = 0; i < st.columnCount(); ++i) {
        const std::string name(st.columnName(i));
        out[name] = columnJson(collection.field(name), st, i);
    }
    return out;
}

// The visitor gets the live statement, so it must copy what it needs before returning: the next
// step moves to another row. The result is -1 when the total is skipped.
long long RecordStore::list(const Collection& collection, const ListQuery& query, const RowVisitor& visit) {
    long long total = -1;
    m_db.read([&](Connection& c) {
        std::string sql = selectFrom(collection) + whereClause(query.where);
        if (!query.orderBy.text.empty()) sql += " ORDER BY " + query.orderBy.text;
        sql += " LIMIT ? OFFSET ?";
        auto st = c.prepare(sql);
        st.bindAll(query.where.params);
        // Placeholders are numbered from 1 across the whole text. With two filter parameters and
        // one in the ordering, the filter takes 1 and 2, the ordering 3, LIMIT 4 and OFFSET 5.
        int next = static_cast<int>(query.where.params.size()) + 1;
        st.bindAll(query.orderBy.params, next);
        next += static_cast<int>(query.orderBy.params.size());
        st.bind(next, static_cast<std::int64_t>(query.perPage));
        // Pages count from 1: page 3 of 20 rows skips 40.
        st.bind(next + 1, static_cast<std::int64_t>(query.perPage) * (query.page - 1));
        while (st.step()) visit(st);

        // Counted inside the same read, so the total and the page come from one snapshot.
        if (!query.skipTotal) {
            auto count = c.prepare("SELECT COUNT(*) FROM " + quoteIdentifier(collection.name) + " r" +
                                   whereClause(query.where));
            count.bindAll(query.where.params);
            total = count.step() ? count.integer(0) : 0;
        }
    });
    return total;
}

bool RecordStore::find(const Collection& collection, const std::string& id, const Sql* where,
                       const RowVisitor& visit) {
    bool found = false;
    m_db.read([&](Connection& c) {
        std::string sql = selectFrom(collection) + " WHERE r.\"id\" = ?";
        // The parentheses keep an OR inside the filter from matching rows with another id. A row
        // the filter excludes is reported just like a missing one.
        if (where) sql += " AND (" + where->text + ")";
        auto st = c.prepare(sql);
        st.bind(1, id);
        if (where) st.bindAll(where->params, 2);
        if (st.step()) {
            found = true;
            visit(st);
        }
    });
    return found;
}

std::optional<nlohmann::json> RecordStore::find(const Collection& collection, const std::string& id,
                                                const Sql* where) {
    std::optional<nlohmann::json> found;
    // The row is converted inside the visitor, while the statement still stands on it.
    find(collection, id, where, [&](const Statement& st) { found = rowToJson(collection, st); });
    return found;
}

std::optional<nlohmann::json> RecordStore::findBy(Connection& c, const Collection& collection,
                                                  const std::string& column, const std::string& value) {
    // An unknown column gives no result instead of an SQL error.
    if (!collection.field(column)) return std::nullopt;
    auto st = c.prepare(selectFrom(collection) + " WHERE r." + quoteIdentifier(column) + " = ? LIMIT 1");
    st.bind(1, value);
    if (!st.step()) return std::nullopt;
    return rowToJson(collection, st);
}

std::optional<nlohmann::json> RecordStore::findIn(Connection& c, const Collection& collection,
                                                  const std::string& id) {
    auto st = c.prepare(selectFrom(collection) + " WHERE r.\"id\" = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return rowToJson(collection, st);
}

void RecordStore::insert(Connection& c, const Collection& collection, const nlohmann::json& row) {
    std::string names, marks;
    std::vector<SqlValue> values;
    for (const auto& f : collection.fields) {
        // An absent field is left to its column default, while one given as null goes through
        // toColumnValue(). Keys of the row that name no field are ignored.
        if (!row.contains(f.name)) continue;
        if (!names.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += quoteIdentifier(f.name);
        marks += "?";
        values.push_back(toColumnValue(f, row.at(f.name)));
    }
    auto st = c.prepare("INSERT INTO " + quoteIdentifier(collection.name) + " (" + names + ") VALUES (" +
                        marks + ")");
    st.bindAll(values);
    st.run();
}

// An empty result means the row cannot be predicted and has to be read with findIn(). The row is
// taken by value because its values are moved out.
std::optional<nlohmann::json> RecordStore::insertedRow(Connection& c, const Collection& collection,
                                                       nlohmann::json row) {
    // The read-back's own statement, not stepped: its columns are the ones it would read. A column
    // of no field, or one declared otherwise than this server declares it (a table from another
    // schema), is only known by reading it.
    const auto st = c.prepare(selectFrom(collection) + " WHERE r.\"id\" = ?");
    nlohmann::json out = nlohmann::json::object();
    for (int i = 0; i < st.columnCount(); ++i) {
        const auto name = st.columnName(i);
        const Field* field = collection.field(name);
        if (!field || st.declaredType(i) != columnType(*field)) return std::nullopt;
        const auto given = row.find(name);
        if (given == row.end()) {
            out[std::string(name)] = defaultValue(*field);
            continue;
        }
        auto value = storedValue(*field, std::move(*given));
        if (!value) return std::nullopt;
        out[std::string(name)] = std::move(*value);
    }
    return out;
}

void RecordStore::update(Connection& c, const Collection& collection, const std::string& id,
                         const nlohmann::json& changes) {
    std::string sets;
    std::vector<SqlValue> values;
    for (const auto& f : collection.fields) {
        // The id is skipped, so an update cannot rename a record.
        if (f.name == "id" || !changes.contains(f.name)) continue;
        if (!sets.empty()) sets += ", ";
        sets += quoteIdentifier(f.name) + " = ?";
        values.push_back(toColumnValue(f, changes.at(f.name)));
    }
    // Without a known field the statement would have an empty SET list, which SQLite rejects.
    if (sets.empty()) return;
    // Goes last because the id's placeholder follows those of the SET list.
    values.emplace_back(id);
    auto st = c.prepare("UPDATE " + quoteIdentifier(collection.name) + " SET " + sets + " WHERE \"id\" = ?");
    st.bindAll(values);
    st.run();
}

bool RecordStore::remove(Connection& c, const Collection& collection, const std::string& id) {
    auto st = c.prepare("DELETE FROM " + quoteIdentifier(collection.name) + " WHERE \"id\" = ?");
    st.bind(1, id);
    st.run();
    // Reports the latest change on this connection, so it has to be read before another write runs
    // there.
    return c.changes() > 0;
}

std::set<std::string> RecordStore::ids(const Collection& collection, const Sql& where) {
    std::set<std::string> found;
    m_db.read([&](Connection& c) {
        // The filter text must not be empty here: unlike whereClause(), this wraps it in
        // parentheses as it stands.
        auto st = c.prepare("SELECT r.\"id\" FROM " + quoteIdentifier(collection.name) + " r WHERE (" +
                            where.text + ")");
        st.bindAll(where.params, 1);
        while (st.step()) found.insert(st.text(0));
    });
    return found;
}

// Tests the filter against the row as the caller's transaction currently sees it, including
// changes not yet committed.
bool RecordStore::matches(Connection& c, const Collection& collection, const std::string& id,
                          const Sql& where) {
    auto st = c.prepare("SELECT 1 FROM " + quoteIdentifier(collection.name) + " r WHERE r.\"id\" = ? AND (" +
                        where.text + ")");
    st.bind(1, id);
    st.bindAll(where.params, 2);
    // One row is enough to answer; a missing id and a failed filter both give false.
    return st.step();
}

}  // namespace zano::storage
