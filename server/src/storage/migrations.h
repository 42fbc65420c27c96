#pragma once
// Brings a database up to the schema: tables, added columns, indexes, the administrators table.

#include "storage/database.h"
#include "storage/schema.h"

namespace zano::storage {

// Idempotent; safe to run at every start. Throws DatabaseError when the stored schema is newer.
void applySchema(Database& db, const Schema& schema);

// The SQL column definition of a field, e.g. `"price" NUMERIC DEFAULT 0 NOT NULL`.
std::string columnDefinition(const Field& field);
// The type it declares, e.g. `NUMERIC`.
std::string_view columnType(const Field& field);

}  // namespace zano::storage
