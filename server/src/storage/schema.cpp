/*
 * Turns the JSON schema document into Collection objects and answers lookups on them.
 * Schema::parse() gives each collection its built-in fields, appends the ones parseField() reads
 * from the document, and then takes over indexes and rules. The embedded schema goes through the
 * same path once and is shared from then on. Lookups return pointers into the vectors of the
 * schema or collection, so these must outlive the pointers and stay unchanged while they are in
 * use.
 */
#include "storage/schema.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace zano::storage {

extern const char* const kEmbeddedSchema;

namespace {

// Read in both directions, so each type needs one row: without it parseField() refuses the name
// and fieldTypeName() falls back to "text".
constexpr std::array<std::pair<std::string_view, FieldType>, 11> kTypeNames{{
    {"text", FieldType::Text},
    {"editor", FieldType::Editor},
    {"email", FieldType::Email},
    {"url", FieldType::Url},
    {"number", FieldType::Number},
    {"bool", FieldType::Bool},
    {"date", FieldType::Date},
    {"select", FieldType::Select},
    {"file", FieldType::File},
    {"relation", FieldType::Relation},
    {"json", FieldType::Json},
}};

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal takes only the start of b and would read past a
    // shorter one. The casts matter because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

Field systemField(std::string name, FieldType type, bool hidden = false) {
    Field f;
    f.name = std::move(name);
    f.type = type;
    f.system = true;
    f.hidden = hidden;
    return f;
}

std::optional<std::string> ruleOf(const nlohmann::json& c, const char* key) {
    // A missing key and a JSON null both give nullopt, while an empty string is kept as it is,
    // because Rules gives the two opposite meanings.
    if (!c.contains(key) || c.at(key).is_null()) return std::nullopt;
    return c.at(key).get<std::string>();
}

// Only name and type are mandatory. The other keys fall back to defaults, and a min that is not a
// number is ignored.
Field parseField(const nlohmann::json& j) {
    Field f;
    f.name = j.at("name").get<std::string>();
    auto type = fieldTypeFromName(j.at("type").get<std::string>());
    if (!type) throw std::runtime_error("schema: unknown field type for " + f.name);
    f.type = *type;
    f.required = j.value("required", false);
    f.maxSelect = j.value("maxSelect", 1);
    f.maxSize = j.value("maxSize", 0LL);
    if (j.contains("min") && j.at("min").is_number()) f.min = j.at("min").get<double>();
    if (j.contains("mimeTypes")) f.mimeTypes = j.at("mimeTypes").get<std::vector<std::string>>();
    return f;
}

}  // namespace

std::optional<FieldType> fieldTypeFromName(std::string_view name) {
    for (const auto& [n, t] : kTypeNames)
        if (n == name) return t;
    return std::nullopt;
}

std::string_view fieldTypeName(FieldType type) {
    for (const auto& [n, t] : kTypeNames)
        if (t == type) return n;
    return "text";
}

bool Field::multiple() const {
    // maxSelect counts only for these three types: a text field with maxSelect 5 still holds a
    // single value.
    return (type == FieldType::Select || type == FieldType::File || type == FieldType::Relation) &&
           maxSelect > 1;
}

bool Field::storesJson() const {
    return type == FieldType::Json || multiple();
}

const Field* Collection::field(std::string_view name) const {
    for (const auto& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

std::vector<const Field*> Collection::userFields() const {
    std::vector<const Field*> out;
    for (const auto& f : fields)
        if (!f.system) out.push_back(&f);
    return out;
}

Schema Schema::parse(const nlohmann::json& document) {
    Schema schema;
    schema.m_version = document.at("version").get<int>();
    for (const auto& c : document.at("collections")) {
        Collection col;
        col.id = c.at("id").get<std::string>();
        col.name = c.at("name").get<std::string>();
        const auto type = c.value("type", std::string("base"));
        if (type == "auth")
            col.type = CollectionType::Auth;
        else if (type != "base")
            throw std::runtime_error("schema: unsupported collection type " + type);

        // The built-in fields go in before the document's own, which keeps them first in the list
        // and lets the duplicate check below refuse an own field that reuses one of their names.
        // "email" is therefore refused in an auth collection but allowed in a base one.
        col.fields.push_back(systemField("id", FieldType::Text));
        col.fields.push_back(systemField("created", FieldType::Date));
        col.fields.push_back(systemField("updated", FieldType::Date));
        if (col.isAuth()) {
            col.fields.push_back(systemField("username", FieldType::Text));
            col.fields.push_back(systemField("email", FieldType::Email));
            col.fields.push_back(systemField("emailVisibility", FieldType::Bool));
            col.fields.push_back(systemField("verified", FieldType::Bool));
            col.fields.push_back(systemField("tokenKey", FieldType::Text, true));
            col.fields.push_back(systemField("passwordHash", FieldType::Text, true));
            col.fields.push_back(systemField("lastResetSentAt", FieldType::Date, true));
            col.fields.push_back(systemField("lastVerificationSentAt", FieldType::Date, true));
            // Options are read for auth collections only; a base collection keeps the defaults, no
            // manage rule and a minimum length of 8.
            const auto options = c.value("options", nlohmann::json::object());
            col.minPasswordLength = options.value("minPasswordLength", 8);
            col.manageRule = ruleOf(options, "manageRule");
        }
        for (const auto& f : c.at("fields")) {
            Field field = parseField(f);
            if (col.field(field.name)) throw std::runtime_error("schema: duplicate field " + field.name);
            col.fields.push_back(std::move(field));
        }
        if (c.contains("indexes")) col.indexes = c.at("indexes").get<std::vector<std::string>>();
        col.rules.list = ruleOf(c, "listRule");
        col.rules.view = ruleOf(c, "viewRule");
        col.rules.create = ruleOf(c, "createRule");
        col.rules.update = ruleOf(c, "updateRule");
        col.rules.remove = ruleOf(c, "deleteRule");
        schema.m_collections.push_back(std::move(col));
    }
    return schema;
}

const Schema& Schema::embedded() {
    // Parsed on the first call, with the language making concurrent first calls wait. If parsing
    // throws, the object stays uninitialised and the next call parses again.
    static const Schema schema = parse(nlohmann::json::parse(kEmbeddedSchema));
    return schema;
}

const Collection* Schema::find(std::string_view nameOrId) const {
    // Ids get a full pass before names, so an exact id wins even over an earlier collection whose
    // name matches. Looking up "users" finds the collection with that id before one named "Users".
    for (const auto& c : m_collections)
        if (c.id == nameOrId) return &c;
    for (const auto& c : m_collections)
        if (equalsIgnoreCase(c.name, nameOrId)) return &c;
    return nullptr;
}

}  // namespace zano::storage
