#pragma once
// The collections the server knows: their fields, kinds, indexes and API rules.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zano::storage {

enum class FieldType { Text, Editor, Email, Url, Number, Bool, Date, Select, File, Relation, Json };

std::optional<FieldType> fieldTypeFromName(std::string_view name);
std::string_view fieldTypeName(FieldType type);

struct Field {
    std::string name;
    FieldType type = FieldType::Text;
    bool required = false;
    bool system = false;  // id, created, updated and the auth columns
    bool hidden = false;  // never serialised (password hash, token key, ...)
    int maxSelect = 1;
    long long maxSize = 0;      // files: bytes per file, 0 = server default
    std::optional<double> min;  // numbers: the smallest value stored (zero is always allowed)
    std::vector<std::string> mimeTypes;

    // select, file and relation fields with maxSelect > 1 hold a JSON list.
    bool multiple() const;
    // Columns that store JSON text (json fields and multi-valued fields).
    bool storesJson() const;
};

enum class CollectionType { Base, Auth };

struct Rules {
    // nullopt = administrators only; "" = everyone; otherwise a filter expression.
    std::optional<std::string> list, view, create, update, remove;
};

struct Collection {
    std::string id;
    std::string name;
    CollectionType type = CollectionType::Base;
    std::vector<Field> fields;  // system fields first, then the collection's own
    std::vector<std::string> indexes;
    Rules rules;
    // Auth collections: who manages a record (sets its password without the old one). nullopt or
    // "" = administrators only; otherwise a filter expression over the record.
    std::optional<std::string> manageRule;
    int minPasswordLength = 8;

    bool isAuth() const { return type == CollectionType::Auth; }
    const Field* field(std::string_view name) const;
    // The collection's own fields, without system fields.
    std::vector<const Field*> userFields() const;
};

class Schema {
public:
    static Schema parse(const nlohmann::json& document);  // throws std::runtime_error
    static const Schema& embedded();                      // the schema shipped in the binary

    int version() const { return m_version; }
    const std::vector<Collection>& collections() const { return m_collections; }
    // Looks a collection up by exact id or by name (case-insensitive), as PocketBase does.
    const Collection* find(std::string_view nameOrId) const;

private:
    int m_version = 0;
    std::vector<Collection> m_collections;
};

}  // namespace zano::storage
