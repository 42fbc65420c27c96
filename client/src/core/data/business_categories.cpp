/*
 * Holds the fixed list of shop categories and finds one by its key. The list is built on the first
 * call of all(), which findByKey() also goes through, and is not changed afterwards.
 */
#include "core/data/business_categories.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Values go into Category by position: key, label, icon, colour, code prefix. All are strings, so
// the compiler does not notice two that are swapped.
QList<BusinessCategories::Category> buildCategories() {
    // Colours are the Material palette's 500 shades of the named hues.
    return {
        {u"boutique"_s, u"Boutique"_s, u"shopping_bag"_s, u"#E91E63"_s, u"BOU"_s},
        {u"pharmacy"_s, u"Pharmacy"_s, u"hospital"_s, u"#4CAF50"_s, u"PHA"_s},
        {u"hardware"_s, u"Hardware"_s, u"wrench"_s, u"#FF9800"_s, u"HAR"_s},
        {u"beauty"_s, u"Beauty & Cosmetics"_s, u"spa"_s, u"#9C27B0"_s, u"BEA"_s},
        {u"liquor"_s, u"Liquor Store"_s, u"bar_glass"_s, u"#795548"_s, u"LIQ"_s},
        {u"bookshop"_s, u"Bookshop"_s, u"open_book"_s, u"#2196F3"_s, u"BOO"_s},
        {u"electronics"_s, u"Electronics & Appliances"_s, u"electrical_services"_s, u"#00BCD4"_s, u"ELE"_s},
        {u"timber"_s, u"Timberyard & Furniture"_s, u"chair"_s, u"#FFC107"_s, u"TIM"_s},
        {u"nursery"_s, u"Tree Nursery"_s, u"grass"_s, u"#8BC34A"_s, u"NUR"_s},
        {u"general"_s, u"General Store (Mini-Mart)"_s, u"storefront"_s, u"#009688"_s, u"GEN"_s},
    };
}

}  // namespace

const QList<BusinessCategories::Category>& BusinessCategories::all() {
    // Built once, even with several threads calling; the returned reference stays valid until the
    // program ends.
    static const QList<Category> categories = buildCategories();
    return categories;
}

std::optional<BusinessCategories::Category> BusinessCategories::findByKey(const QString& key) {
    const QList<Category>& list = all();
    // The comparison is case-sensitive: "pharmacy" is found, "Pharmacy" is not.
    const auto found =
        std::find_if(list.cbegin(), list.cend(), [&](const Category& c) { return c.key == key; });
    if (found == list.cend()) return std::nullopt;
    return *found;
}
