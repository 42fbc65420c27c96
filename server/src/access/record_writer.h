#pragma once
// Writes the public JSON of stored records straight from a statement's columns: the same text as
// dumping publicRecord() with the `fields` parameter applied, without building JSON trees.

#include "access/caller.h"
#include "storage/database.h"
#include "storage/schema.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zano::access {

class RecordWriter {
public:
    // `out` receives the text; it must outlive the writer. `fields` is the request's `fields` list.
    RecordWriter(const storage::Collection& collection, const Caller& caller, const std::string& fields,
                 std::string& out);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Auth records: the ids whose email this caller sees even where it is not visible to everyone
    // (the records it manages).
    void showEmailsOf(std::set<std::string> ids) { m_emailShown = std::move(ids); }

    // Appends the record at the statement's current row (selected as r.*). Every row given to one
    // writer must come from statements with the same columns.
    void write(const storage::Statement& row);
    // Appends the record held in `row`, as storage::rowToJson() reads it. Every row given to one
    // writer must have the same keys.
    void write(const nlohmann::json& row);

private:
    struct Key;
    // `columns`: each column's name in the statement's order (the keys, for a row in JSON).
    void prepare(const std::vector<std::string_view>& columns);
    void writeColumn(const Key& key, const storage::Statement& row);
    // The record's keys in order, each field's value written by `writeValue(key)`.
    template <typename WriteValue>
    void writeObject(bool hideEmail, const WriteValue& writeValue);
    void writeString(const char* text, std::size_t size);

    const storage::Collection& m_collection;
    const Caller& m_caller;
    std::string& m_out;
    std::vector<std::string> m_keep;  // empty: every key
    std::vector<Key> m_keys;          // in output order
    std::set<std::string> m_emailShown;
    bool m_prepared = false;
    int m_idColumn = -1;
    int m_emailVisibilityColumn = -1;
    struct Serializer;
    std::unique_ptr<Serializer> m_serializer;  // for the values whose text is not copied as it is
};

}  // namespace zano::access
