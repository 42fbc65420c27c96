#pragma once
// `@collection.<name>[:alias].<field>`: another collection joined into a condition, as PocketBase
// joins it. Every comparison that names the same collection (or alias) reads the same joined row,
// so `@collection.b.id ?= x && @collection.b.owner ?= y` asks for one row that has both.

#include "filter/operands.h"

#include <string>
#include <string_view>
#include <vector>

namespace zano::filter {

class CollectionJoins {
public:
    // The operand `@collection.<rest>`; adds the join on first use. Throws FilterError for an unknown
    // collection or field.
    ResolvedOperand resolve(std::string_view rest, const CompileContext& context);

    // The same field read through a table of its own, for a condition about every row of it.
    struct Scan {
        std::string from;  // `"table" AS "alias"`
        ResolvedOperand operand;
    };
    Scan scan(const OtherCollectionField& field, const CompileContext& context);

    // `condition`, true when some combination of the joined rows satisfies it; a collection without
    // rows joins as one row of NULLs. The condition itself when nothing was joined.
    Sql wrap(Sql condition) const;

private:
    struct Join {
        std::string key;  // the name or alias as written
        std::string table;
        std::string alias;
    };
    std::vector<Join> m_joins;
    int m_scans = 0;
};

}  // namespace zano::filter
