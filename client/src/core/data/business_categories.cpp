#include "core/data/business_categories.h"

#include <algorithm>

namespace {

QList<BusinessCategories::Category> buildCategories() {
    // Colours are the Material palette's 500 shades of the named hues.
    return {
        {"boutique", "Boutique", "shopping_bag", "#E91E63", "BOU"},
        {"pharmacy", "Pharmacy", "hospital", "#4CAF50", "PHA"},
        {"hardware", "Hardware", "wrench", "#FF9800", "HAR"},
        {"beauty", "Beauty & Cosmetics", "spa", "#9C27B0", "BEA"},
        {"liquor", "Liquor Store", "bar_glass", "#795548", "LIQ"},
        {"bookshop", "Bookshop", "open_book", "#2196F3", "BOO"},
        {"electronics", "Electronics & Appliances", "electrical_services", "#00BCD4", "ELE"},
        {"timber", "Timberyard & Furniture", "chair", "#FFC107", "TIM"},
        {"nursery", "Tree Nursery", "grass", "#8BC34A", "NUR"},
        {"general", "General Store (Mini-Mart)", "storefront", "#009688", "GEN"},
    };
}

}  // namespace

const QList<BusinessCategories::Category>& BusinessCategories::all() {
    static const QList<Category> categories = buildCategories();
    return categories;
}

std::optional<BusinessCategories::Category> BusinessCategories::findByKey(const QString& key) {
    const QList<Category>& list = all();
    const auto found = std::find_if(list.cbegin(), list.cend(), [&](const Category& c) { return c.key == key; });
    if (found == list.cend()) return std::nullopt;
    return *found;
}
