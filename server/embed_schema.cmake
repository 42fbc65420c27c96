# Turns the schema JSON into a C++ source holding it as one string.
file(READ "${INPUT}" content)
file(WRITE "${OUTPUT}" "// Generated from server/schema/collections.json; do not edit.\n"
  "namespace zano::storage {\n"
  "extern const char* const kEmbeddedSchema;\n"
  "const char* const kEmbeddedSchema = R\"ZANO_SCHEMA(${content})ZANO_SCHEMA\";\n"
  "}\n")
