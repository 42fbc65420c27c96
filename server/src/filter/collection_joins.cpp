/*
 * Gives fields of other collections a place in a condition's SQL. resolve registers one join per
 * key and returns an operand read through its alias, scan reads the same field through a fresh
 * alias, and wrap adds the FROM part for the registered joins. The condition must be compiled
 * before wrap runs, since wrap emits only the joins known by then.
 */
#include "filter/collection_joins.h"

#include "filter/field_paths.h"
#include "filter/sql_parts.h"

#include <algorithm>

namespace zano::filter {

namespace {

// The field at `path` of `collection`, read through the table alias `alias`.
ResolvedOperand fieldThrough(const storage::Collection& collection, std::string_view path,
                             const std::string& alias, const CompileContext& context) {
    CompileContext through{collection};
    through.tableAlias = alias;
    through.now = context.now;
    auto field = resolveFieldPath(path, through);
    if (!field) throw FilterError("unknown field '" + std::string(path) + "' of " + collection.name);
    ResolvedOperand operand;
    operand.sql = std::move(field->sql);
    operand.json = field->json;
    // Records where the field came from, so that scan can resolve the same path again under
    // another alias.
    operand.other = OtherCollectionField{&collection, std::string(path)};
    return operand;
}

}  // namespace

ResolvedOperand CollectionJoins::resolve(std::string_view rest, const CompileContext& context) {
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0) throw FilterError("missing field after @collection name");
    const std::string_view key = rest.substr(0, dot);
    // For "b:x.owner" the key is "b:x" and the name "b". Joins are matched by key, so "b" and
    // "b:x" read the same table through separate rows.
    const std::string_view name = key.substr(0, key.find(':'));
    const storage::Collection* collection = context.schema->find(name);
    if (collection == nullptr) throw FilterError("unknown collection '" + std::string(name) + "'");

    auto join = std::find_if(m_joins.begin(), m_joins.end(), [&](const Join& j) { return j.key == key; });
    if (join == m_joins.end())
        join = m_joins.insert(m_joins.end(), Join{std::string(key), collection->name,
                                                  "__collection_" + std::to_string(m_joins.size())});
    return fieldThrough(*collection, rest.substr(dot + 1), join->alias, context);
}

CollectionJoins::Scan CollectionJoins::scan(const OtherCollectionField& field,
                                            const CompileContext& context) {
    // The counter gives each scan its own alias, keeping its rows apart from the joined row and
    // from other scans.
    const std::string alias = "__scan_" + std::to_string(m_scans++);
    return Scan{storage::quoteIdentifier(field.collection->name) + " AS " + storage::quoteIdentifier(alias),
                fieldThrough(*field.collection, field.path, alias, context)};
}

Sql CollectionJoins::wrap(Sql condition) const {
    if (m_joins.empty()) return condition;
    // The one-row base with LEFT JOIN ... ON 1=1 keeps a row even when a joined table is empty;
    // tables of 3 and 0 rows give 3 combinations.
    Sql sql{"EXISTS (SELECT 1 FROM (SELECT 1) AS \"__base\"", {}};
    for (const auto& join : m_joins)
        append(sql, " LEFT JOIN " + storage::quoteIdentifier(join.table) + " AS " +
                        storage::quoteIdentifier(join.alias) + " ON 1=1");
    append(sql, " WHERE ");
    append(sql, condition);
    append(sql, ")");
    return sql;
}

}  // namespace zano::filter
