/*
 * Writes records as JSON text directly into a string, following the key rules of publicRecord()
 * and the `fields` parameter. The first write() calls prepare(), which settles the keys, their
 * order and their constant parts once; later rows reuse them and so need the same columns. Both
 * write() overloads decide whether the email is shown and hand over to writeObject(), which
 * differs only in how it fetches a value: from an SQL row or from a JSON row.
 */
#include "access/record_writer.h"

#include "access/record_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

namespace zano::access {

namespace {

// Invalid UTF-8 in stored text becomes the replacement character; the library's default would
// throw in the middle of a record.
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

// The keys `fields` keeps; empty when it keeps all. Only names were given, none of them kept: one
// blank name, so that no key matches and each record is an empty object.
std::vector<std::string> keptKeys(const std::string& fields) {
    std::optional<std::vector<std::string>> keep = keptFields(fields);
    // An empty result means no restriction here, which is why a list such as "," must not come
    // back empty.
    if (!keep) return {};
    if (keep->empty()) keep->emplace_back();
    return *keep;
}

}  // namespace

struct RecordWriter::Key {
    std::string quoted;  // "name": with its quotes and colon
    const storage::Field* field = nullptr;
    int column = -1;       // the statement's column, for a field
    std::string constant;  // the JSON text, for collectionId and collectionName
    bool isEmail = false;  // dropped for callers that may not see it
};

// Keeps one library serializer for all values instead of making one per dump. It appends to the
// same string the writer does, so their output falls in order. It uses the library's detail
// namespace, which is internal and can change with an upgrade.
struct RecordWriter::Serializer {
    explicit Serializer(std::string& out)
        : serializer(nlohmann::detail::output_adapter<char, std::string>(out), ' ', kReplace) {}
    void dump(const nlohmann::json& value) { serializer.dump(value, false, false, 0); }
    nlohmann::detail::serializer<nlohmann::json> serializer;
};

RecordWriter::RecordWriter(const storage::Collection& collection, const Caller& caller,
                           const std::string& fields, std::string& out)
    : m_collection(collection),
      m_caller(caller),
      m_out(out),
      m_keep(keptKeys(fields)),
      m_serializer(std::make_unique<Serializer>(out)) {}

// Defined here because the unique_ptr needs the complete Serializer type to destroy it.
RecordWriter::~RecordWriter() = default;

// Maps names to column numbers and builds m_keys. emplace() ignores a name it already has, so of
// two columns with the same name the first counts.
void RecordWriter::prepare(const std::vector<std::string_view>& names) {
    m_prepared = true;
    std::map<std::string, int> columns;
    for (std::size_t i = 0; i < names.size(); ++i)
        columns.emplace(std::string(names[i]), static_cast<int>(i));
    if (auto it = columns.find("id"); it != columns.end()) m_idColumn = it->second;
    // The column is used only if the schema declares it as Bool. Otherwise it is left unset and
    // cannot make an email visible.
    const auto* visibility = m_collection.field("emailVisibility");
    if (auto it = columns.find("emailVisibility");
        it != columns.end() && visibility && visibility->type == storage::FieldType::Bool)
        m_emailVisibilityColumn = it->second;

    // Keys in the order a JSON object keeps them (byte order of the names); the collection's names
    // win over a field of the same name, as in publicRecord().
    std::map<std::string, Key> ordered;
    for (const auto& field : m_collection.fields) {
        if (field.hidden) continue;
        const auto column = columns.find(field.name);
        if (column == columns.end()) continue;
        Key key;
        // Points into the collection's field list, so that list must stay unchanged while the
        // writer is in use.
        key.field = &field;
        key.column = column->second;
        key.isEmail = m_collection.isAuth() && field.name == "email";
        ordered[field.name] = std::move(key);
    }
    // The two constants are escaped once here and then copied into each record as finished JSON.
    ordered["collectionId"] =
        Key{{}, nullptr, -1, nlohmann::json(m_collection.id).dump(-1, ' ', false, kReplace)};
    ordered["collectionName"] =
        Key{{}, nullptr, -1, nlohmann::json(m_collection.name).dump(-1, ' ', false, kReplace)};
    for (auto& [name, key] : ordered) {
        // The filter comes after the sorting, so the order of names in `fields` does not affect
        // the output.
        if (!m_keep.empty() && std::find(m_keep.begin(), m_keep.end(), name) == m_keep.end()) continue;
        key.quoted = nlohmann::json(name).dump(-1, ' ', false, kReplace) + ":";
        m_keys.push_back(std::move(key));
    }
}

void RecordWriter::write(const storage::Statement& row) {
    if (!m_prepared) {
        std::vector<std::string_view> names;
        for (int i = 0; i < row.columnCount(); ++i) names.push_back(row.columnName(i));
        prepare(names);
    }
    bool hideEmail = false;
    if (m_collection.isAuth() && !m_caller.isAdmin()) {
        // NULL counts as not visible, so an email is shown only on an explicit true value.
        const bool visible = m_emailVisibilityColumn >= 0 && !row.isNull(m_emailVisibilityColumn) &&
                             row.integer(m_emailVisibilityColumn) != 0;
        // Without an id column neither ownership nor m_emailShown can be checked, and the email
        // then depends on its visibility flag alone.
        const bool owner = m_caller.isRecord() && m_caller.collection == &m_collection && m_idColumn >= 0 &&
                           m_caller.id() == row.textView(m_idColumn);
        const bool managed = !m_emailShown.empty() && m_idColumn >= 0 &&
                             m_emailShown.count(std::string(row.textView(m_idColumn))) > 0;
        hideEmail = !visible && !owner && !managed;
    }
    writeObject(hideEmail, [&](const Key& key) { writeColumn(key, row); });
}

void RecordWriter::write(const nlohmann::json& row) {
    if (!m_prepared) {
        std::vector<std::string_view> names;
        for (const auto& [name, _] : row.items()) names.push_back(name);
        prepare(names);
    }
    bool hideEmail = false;
    if (m_collection.isAuth() && !m_caller.isAdmin()) {
        const auto visibility = row.find("emailVisibility");
        const bool visible = visibility != row.end() && visibility->is_boolean() && visibility->get<bool>();
        const auto id = row.find("id");
        const bool owner = m_caller.isRecord() && m_caller.collection == &m_collection && id != row.end() &&
                           id->is_string() && m_caller.id() == id->get_ref<const std::string&>();
        const bool managed =
            id != row.end() && id->is_string() && m_emailShown.count(id->get_ref<const std::string&>()) > 0;
        hideEmail = !visible && !owner && !managed;
    }
    // at() throws if a later row lacks a key that the first row had.
    writeObject(hideEmail, [&](const Key& key) { m_serializer->dump(row.at(key.field->name)); });
}

template <typename WriteValue>
void RecordWriter::writeObject(bool hideEmail, const WriteValue& writeValue) {
    m_out += '{';
    bool first = true;
    for (const auto& key : m_keys) {
        // Skipped before the comma is handled, so with the keys email and id a hidden email leaves
        // {"id":...} without a stray comma.
        if (key.isEmail && hideEmail) continue;
        if (!first) m_out += ',';
        first = false;
        m_out += key.quoted;
        if (key.field)
            writeValue(key);
        else
            m_out += key.constant;
    }
    m_out += '}';
}

// The same text as dumping the value storage::rowToJson() reads from the column.
void RecordWriter::writeColumn(const Key& key, const storage::Statement& row) {
    const auto& field = *key.field;
    const int i = key.column;
    const int type = row.columnType(i);
    if (field.storesJson()) {
        if (type == SQLITE_NULL) {
            // A missing value in a field of several values is an empty list, so readers still get
            // an array.
            m_out += field.multiple() ? "[]" : "null";
            return;
        }
        // Parsing without exceptions: text that is not valid JSON is written as null and the rest
        // of the record goes on.
        const auto parsed = nlohmann::json::parse(row.text(i), nullptr, false);
        if (parsed.is_discarded())
            m_out += "null";
        else
            m_serializer->dump(parsed);
        return;
    }
    switch (field.type) {
        case storage::FieldType::Number: {
            // Stays 0 for NULL and for values that are not numeric, so the field always gives a
            // number or the library's text for a double.
            std::int64_t whole = 0;
            if (type == SQLITE_INTEGER) {
                whole = row.integer(i);
            } else if (type == SQLITE_FLOAT) {
                const double v = row.real(i);
                // Whole doubles are written as integers, 2.0 as 2, while 2.5 goes to the library.
                // Below 9.0e15, just under 2^53, the cast to an integer is exact; infinities fail
                // the test and the library writes them as null.
                if (!(std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 9.0e15)) {
                    m_serializer->dump(nlohmann::json(v));
                    return;
                }
                whole = static_cast<std::int64_t>(v);
            }
            // The longest 64-bit integer takes 20 characters with its sign, so to_chars() cannot
            // run out of room.
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
            m_out.append(digits, end);
            return;
        }
        case storage::FieldType::Bool:
            m_out += type != SQLITE_NULL && row.integer(i) != 0 ? "true" : "false";
            return;
        default:
            // NULL in the remaining types is written as an empty string, not as null.
            if (type == SQLITE_NULL) {
                m_out += "\"\"";
                return;
            }
            const auto text = row.textView(i);
            writeString(text.data(), text.size());
    }
}

// The size is passed along because the text may contain zero bytes; those are control characters
// and take the library path. Empty text counts as plain and gives "".
void RecordWriter::writeString(const char* text, std::size_t size) {
    // Plain ASCII without quotes, backslashes or control characters is written as it is; anything
    // else goes through the JSON library, which escapes it and replaces invalid UTF-8.
    const bool plain = std::all_of(text, text + size, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
    });
    if (plain) {
        m_out += '"';
        m_out.append(text, size);
        m_out += '"';
    } else {
        m_serializer->dump(nlohmann::json(std::string(text, size)));
    }
}

}  // namespace zano::access
