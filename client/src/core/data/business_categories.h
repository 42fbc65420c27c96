#pragma once

#include <QList>
#include <QString>

#include <optional>

// The ten kinds of business a shop can register as. The key is stored on the business record and
// selects the category-specific item fields; the prefix starts every business code of the category.
class BusinessCategories {
public:
    struct Category {
        QString key;         // stored as the business's `category`
        QString label;       // shown on the category tile
        QString icon;        // icon name; the user interface maps it to an image
        QString color;       // tile colour as "#RRGGBB"
        QString codePrefix;  // first part of the business code, e.g. "BOU" in "BOU-7G3K9"

        friend bool operator==(const Category&, const Category&) = default;
    };

    // All categories, in the order the category screen shows them.
    static const QList<Category>& all();

    // The category with exactly this key.
    static std::optional<Category> findByKey(const QString& key);
};
