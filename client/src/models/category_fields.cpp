/*
 * Describes the extra input fields of each business category and moves their values between an
 * item and a form. A catalogue built on first use lists the fields per category, and isShown
 * narrows them by the drink category and item type chosen so far. The values travel in a Values
 * object: load fills it from an item, problemOf and liquorProblem check it, and gather turns it
 * into the JSON to store. The catalogue and the key lists in gather are separate, so a new field
 * usually needs an entry in both.
 */
#include "models/category_fields.h"

#include "core/format/key_in_words.h"

#include "models/item_model.h"

#include <QJsonValue>
#include <QLocale>
#include <QRegularExpression>
#include <QVariant>

#include <cmath>

namespace CategoryFields {
namespace {

const QString kExpiryDate = QStringLiteral("expiry_date");
// Used for reading in load and for writing in putDate; the two must agree or a stored date would
// not survive an edit. Example: 2025-03-07.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kRequired = QStringLiteral("Required");

// Empty parts are kept, so a doubled or trailing bar would add a blank option.
QStringList split(const char* options) {
    return QString::fromUtf8(options).split(QLatin1Char('|'));
}

// The star in a label is mere text that labelOf strips again; what problemOf tests for this kind
// is the `required` flag.
Field text(const char* key, const char* label, bool required = false) {
    return {Kind::Text, QString::fromUtf8(key), QString::fromUtf8(label), required, {}};
}

Field number(const char* key, const char* label, bool required = false) {
    return {Kind::Number, QString::fromUtf8(key), QString::fromUtf8(label), required, {}};
}

Field choice(const char* key, const char* label, bool required, const char* options) {
    return {Kind::Choice, QString::fromUtf8(key), QString::fromUtf8(label), required, split(options)};
}

// Dates share one key and Values has one date, so a category can hold at most one such field.
Field date(const char* label) {
    return {Kind::Date, kExpiryDate, QString::fromUtf8(label), false, {}};
}

Field heading(const char* label) {
    return {Kind::Heading, {}, QString::fromUtf8(label), false, {}};
}

// For fields with handling of their own. problemOf decides by their kind and does not read the
// `required` flag set here. Kinds without a fixed choice, such as ParentBottle, pass no options
// and get an empty list.
Field special(Kind kind, const char* key, const char* label, const char* options = nullptr) {
    return {kind, QString::fromUtf8(key), QString::fromUtf8(label), true,
            options ? split(options) : QStringList()};
}

// load also compares stored values with this list. Renaming an option therefore changes how
// existing items load: after "Trouser" became "Trousers", a stored "Trouser" would appear as free
// text under kOthers.
const char* const kClothingTypes =
    "T-Shirt|Shirt|Skirt|Trouser|Shorts|Shoes|Tie|Jacket|Coat|Sweater|Hoodie|Dress|Suit|Blouse|Vest|"
    "Jeans|Leggings|Joggers|Cap|Hat|Scarf|Gloves|Socks|Underwear|Belt|Watch|Bangle|Necklace|Earrings|"
    "Ring|Bag|Backpack|Wallet|Sunglasses|Swimsuit|Sportswear|Others";
// The catalogue and drinkTypesOf both split these two constants, and isShown compares the results.
// A list written out separately in one place could hide its field.
const char* const kSoftDrinks = "Soda|Juice|Water|Others";
const char* const kHardLiquors = "Vodka|Whisky|Brandy|Cognac|Spirit|Rum|Wine|Others";

// Keys must be lower case, because fieldsOf lower-cases the category before looking it up. The
// order within a list is the order in which fieldsOf returns the fields.
QMap<QString, QList<Field>> buildCatalogue() {
    QMap<QString, QList<Field>> catalogue;
    catalogue.insert(QStringLiteral("boutique"),
                     {choice("size", "Size *", true, "XS|S|M|L|XL|XXL"), text("color", "Color *", true),
                      text("material", "Material"), heading("Clothing Type"),
                      special(Kind::ClothingType, "clothing_type", "Type of Wear *", kClothingTypes)});
    catalogue.insert(QStringLiteral("pharmacy"),
                     {date("Expiry Date *"), text("batch_number", "Batch Number *", true),
                      text("dosage", "Dosage *", true), text("manufacturer", "Manufacturer *", true)});
    catalogue.insert(QStringLiteral("hardware"),
                     {text("unit", "Unit (piece/meter/kg) *", true), text("brand", "Brand *", true),
                      number("weight_kg", "Weight (kg)")});
    catalogue.insert(QStringLiteral("beauty"),
                     {text("brand", "Brand *", true), number("volume_ml", "Volume (ml) *", true),
                      text("skin_type", "Skin type"), date("Expiry Date (optional)")});
    // Both DrinkType entries store under the same key; their options tell them apart, and isShown
    // lets through at most one of them.
    catalogue.insert(
        kLiquor,
        {heading("Liquor Details"),
         special(Kind::DrinkCategory, "drink_category", "Drink Category *", "Soft Drink|Beer|Hard Liquor"),
         special(Kind::DrinkType, "drink_subcategory", "Type of Soft Drink *", kSoftDrinks),
         special(Kind::DrinkType, "drink_subcategory", "Type of Hard Liquor *", kHardLiquors),
         special(Kind::ItemType, "item_type", "Item Type *", "Bottle|Shot"),
         special(Kind::ShotsPerBottle, "shots_per_bottle", "Shots per Bottle *"),
         special(Kind::ParentBottle, "parent_bottle_id", "Parent Bottle *"),
         number("volume_ml", "Volume (ml) *", true), number("alcohol_percent", "Alcohol % *", true),
         choice("tobacco_type", "Tobacco Type (optional)", false,
                "None|Cigarettes|Cigars|Rolling Tobacco|Chewing Tobacco|Snuff|Other"),
         choice("accessory_type", "Accessory Type (optional)", false,
                "None|Matchbox|Lighter|Ashtray|Pipe|Rolling Papers|Other"),
         choice("food_type", "Food Type (optional)", false,
                "None|Snacks|Full Meals|Bar Food|Finger Food|Other"),
         date("Expiry Date (for food items)"), text("brand", "Brand *", true),
         text("country_of_origin", "Country of Origin *", true)});
    catalogue.insert(
        QStringLiteral("bookshop"),
        {text("author", "Author *", true), text("isbn", "ISBN *", true),
         text("publisher", "Publisher *", true), number("publication_year", "Publication Year *", true)});
    catalogue.insert(QStringLiteral("electronics"),
                     {text("brand", "Brand *", true), text("model", "Model *", true),
                      choice("condition", "Condition *", true, "New|Refurbished|Used"),
                      number("warranty_months", "Warranty (months)")});
    catalogue.insert(
        QStringLiteral("timber"),
        {choice("product_type", "Product Type *", true,
                "Timber/Wood|Furniture|Doors|Windows|Flooring|Decking|Other"),
         text("material", "Material *", true),
         choice("wood_type", "Wood Type", false, "Pine|Oak|Mahogany|Teak|Meranti|Cedar|MDF|Plywood|Other"),
         text("dimensions", "Dimensions (e.g., 6ft x 2ft)"), text("finish", "Finish/Color"),
         number("weight_kg", "Weight (kg)")});
    catalogue.insert(QStringLiteral("nursery"),
                     {choice("plant_type", "Plant Type *", true,
                             "Seedlings|Trees|Shrubs|Flowers|Fruit Trees|Vegetables|Herbs|Other"),
                      text("species", "Species *", true), number("height_cm", "Height (cm)"),
                      number("age_months", "Age (months)"), date("Expiry Date (for inputs)"),
                      text("supplier", "Supplier")});
    catalogue.insert(QStringLiteral("general"),
                     {choice("category_type", "Item Category *", true,
                             "Groceries|Toiletries|Snacks|Drinks|Household|Stationery|Other"),
                      text("unit", "Unit (e.g., piece, kg, liter) *", true), text("brand", "Brand"),
                      date("Expiry Date (optional)"), text("barcode", "Barcode")});
    return catalogue;
}

// Built on the first call and shared afterwards; initialisation of a local static is thread-safe.
const QMap<QString, QList<Field>>& catalogue() {
    static const QMap<QString, QList<Field>> fields = buildCatalogue();
    return fields;
}

// The stored value's text form: numbers in their shortest form, texts as they are.
QString textForm(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double:
            // The C locale writes a dot as the decimal sign whatever the user's locale, which is
            // the form readDecimalNumber accepts. A stored 750.0 becomes "750", and 0.5 stays
            // "0.5".
            return QLocale::c().toString(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        // Null, arrays and objects have no text form here and give an empty string.
        default:
            return {};
    }
}

// A blank text leaves the key out. As gather starts from an empty object, clearing a field in the
// form removes its value from the data.
void putText(QJsonObject& data, const Values& values, const QString& key) {
    const QString value = values.texts.value(key).trimmed();
    if (!value.isEmpty()) data.insert(key, value);
}

// Stores a JSON number, not text: " 750 " becomes 750. Text that does not read as a number, such
// as "abc", leaves the key out.
void putNumber(QJsonObject& data, const Values& values, const QString& key) {
    const QString value = values.texts.value(key);
    if (const std::optional<double> decimal = readDecimalNumber(value))
        data.insert(key, *decimal);
    else if (const std::optional<qint64> whole = readWholeNumber(value))
        data.insert(key, *whole);
}

// An unset date is invalid and leaves the key out.
void putDate(QJsonObject& data, const Values& values) {
    if (values.date.isValid()) data.insert(kExpiryDate, values.date.toString(kDateFormat));
}

void putTexts(QJsonObject& data, const Values& values, std::initializer_list<const char*> keys) {
    for (const char* key : keys) putText(data, values, QString::fromUtf8(key));
}

void putNumbers(QJsonObject& data, const Values& values, std::initializer_list<const char*> keys) {
    for (const char* key : keys) putNumber(data, values, QString::fromUtf8(key));
}

}  // namespace

// An unknown category gives an empty list, so it simply has no extra fields. "Boutique" and
// "boutique" find the same entry.
QList<Field> fieldsOf(const QString& category) {
    return catalogue().value(category.toLower());
}

// Beer has no types, so it gives the same empty list as a category not chosen yet.
QStringList drinkTypesOf(const QString& drinkCategory) {
    if (drinkCategory == kSoftDrink) return split(kSoftDrinks);
    if (drinkCategory == kHardLiquor) return split(kHardLiquors);
    return {};
}

bool isShown(const Field& field, const Values& values) {
    switch (field.kind) {
        case Kind::DrinkType:
            // With soft drink chosen, the options equal those of the first DrinkType field and the
            // other stays hidden. With beer, or nothing chosen, the list is empty and matches
            // neither, so both are hidden.
            return field.options == drinkTypesOf(values.drinkCategory);
        case Kind::ShotsPerBottle:
            // The comparison is case-sensitive; load lower-cases the item type before it gets
            // here.
            return values.itemType == kBottle;
        case Kind::ParentBottle:
            return values.itemType == kShot;
        default:
            return true;
    }
}

// Takes ASCII digits with an optional sign, blanks around them ignored: " +12 " gives 12, while
// "1.5", "1,000" and an empty text give none.
std::optional<qint64> readWholeNumber(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!whole.match(trimmed).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    // The pattern sets no limit on length. 9223372036854775808 passes it but is one above the
    // largest qint64, so the conversion fails and the result is none.
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Accepts "12", "12.", ".5" and "1e3"; refuses a lone ".", a decimal comma as in "1,5", and words
// such as "nan" or "inf" that a plain conversion might take.
std::optional<double> readDecimalNumber(const QString& text) {
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    // A text like "1e999" fits the pattern but not a double, so it ends here as none and no
    // infinity reaches the JSON.
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// The counterpart of gather. Text, number and choice fields are copied by key in the loop; the
// clothing, drink, bottle and date values need rules of their own and follow after it.
Values load(const QString& category, const ItemModel& item) {
    Values values;
    const QJsonObject stored = item.customData();
    for (const Field& field : fieldsOf(category)) {
        if (!stored.contains(field.key)) continue;
        const QString value = textForm(stored.value(field.key));
        if (field.kind == Kind::Text || field.kind == Kind::Number)
            values.texts.insert(field.key, value);
        else if (field.kind == Kind::Choice && field.options.contains(value))
            values.texts.insert(field.key, value);
    }

    // A type outside the list is shown as kOthers with the stored word as its free text: "Kimono"
    // gives kOthers and "Kimono", and gather writes "Kimono" back.
    if (stored.contains(QStringLiteral("clothing_type"))) {
        const QString clothing = textForm(stored.value(QStringLiteral("clothing_type")));
        if (split(kClothingTypes).contains(clothing)) {
            values.clothingType = clothing;
            // gather writes the free text whenever the type is kOthers, so without this the value
            // would come back empty on the next save.
            if (clothing == kOthers) values.clothingSpecify = kOthers;
        } else {
            values.clothingType = kOthers;
            values.clothingSpecify = clothing;
        }
    }

    QString drinkCategory = textForm(stored.value(QStringLiteral("drink_category")));
    // Two further names are mapped to the constants first, because the test below drops whatever
    // is not one of the three categories.
    if (drinkCategory == QStringLiteral("Hard Beer")) drinkCategory = kBeer;
    if (drinkCategory == QStringLiteral("Liquor")) drinkCategory = kHardLiquor;
    if (drinkCategory == kSoftDrink || drinkCategory == kBeer || drinkCategory == kHardLiquor)
        values.drinkCategory = drinkCategory;

    if (stored.contains(QStringLiteral("drink_subcategory"))) {
        const QString drinkType = textForm(stored.value(QStringLiteral("drink_subcategory")));
        // Both lists count as known, so a stored type is accepted without regard to the drink
        // category. An unlisted one such as "Cider" becomes kOthers with "Cider" as free text.
        QStringList known = split(kSoftDrinks) + split(kHardLiquors);
        if (drinkType == kOthers) {
            values.drinkType = kOthers;
        } else if (known.contains(drinkType)) {
            values.drinkType = drinkType;
        } else {
            values.drinkType = kOthers;
            values.drinkSpecify = drinkType;
        }
    }

    // These three come from the item's own properties, not from its custom data, and gather does
    // not write them. Whoever saves the form has to store them separately.
    values.itemType = item.itemType().value_or(QString()).toLower();
    if (item.shotsPerBottle()) values.shotsPerBottle = QString::number(*item.shotsPerBottle());
    values.parentBottleId = item.parentBottleId().value_or(QString());

    const QString expiry = stored.value(kExpiryDate).toString();
    // A missing value or one in another form gives an invalid date, which putDate leaves out.
    values.date = QDate::fromString(expiry, kDateFormat);
    return values;
}

// The result is built from `values` alone. Stored keys that load did not take over are therefore
// absent from it.
QJsonObject gather(const QString& category, const Values& values) {
    const QString key = category.toLower();
    QJsonObject data;
    if (key == kLiquor) {
        if (!values.drinkCategory.isEmpty())
            data.insert(QStringLiteral("drink_category"), values.drinkCategory);
        // The form may still hold a type from an earlier choice. Picking "Soda" and then switching
        // to beer must not store "Soda" with the beer.
        if (values.drinkCategory != kBeer && !values.drinkType.isEmpty())
            data.insert(QStringLiteral("drink_subcategory"),
                        values.drinkType == kOthers ? values.drinkSpecify.trimmed() : values.drinkType);
    }
    if (key == QStringLiteral("boutique") && !values.clothingType.isEmpty())
        data.insert(QStringLiteral("clothing_type"),
                    values.clothingType == kOthers ? values.clothingSpecify.trimmed() : values.clothingType);

    // The lists below also fix the JSON type: putTexts stores strings, putNumbers stores numbers.
    // A field added to the catalogue for one of these named categories is not saved until its key
    // is listed here as well.
    if (key == QStringLiteral("boutique")) {
        putTexts(data, values, {"size", "color", "material"});
    } else if (key == QStringLiteral("pharmacy")) {
        putDate(data, values);
        putTexts(data, values, {"batch_number", "dosage", "manufacturer"});
    } else if (key == QStringLiteral("hardware")) {
        putTexts(data, values, {"unit", "brand"});
        putNumbers(data, values, {"weight_kg"});
    } else if (key == QStringLiteral("beauty")) {
        putTexts(data, values, {"brand"});
        putNumbers(data, values, {"volume_ml"});
        putTexts(data, values, {"skin_type"});
        putDate(data, values);
    } else if (key == kLiquor) {
        putNumbers(data, values, {"volume_ml", "alcohol_percent"});
        putTexts(data, values, {"brand", "country_of_origin", "tobacco_type", "accessory_type", "food_type"});
        putDate(data, values);
    } else if (key == QStringLiteral("bookshop")) {
        putTexts(data, values, {"author", "isbn", "publisher"});
        putNumbers(data, values, {"publication_year"});
    } else {
        // Numbers included: these categories keep every value as text.
        for (auto it = values.texts.cbegin(); it != values.texts.cend(); ++it)
            putText(data, values, it.key());
        // Dates are not among the texts. Of the catalogue's categories that reach this branch,
        // these two have a date field.
        if (key == QStringLiteral("nursery") || key == QStringLiteral("general")) putDate(data, values);
    }
    return data;
}

// Does not ask whether the field is shown. For a bottle, the hidden ParentBottle field would still
// give "Required", so callers should filter with isShown first.
std::optional<QString> problemOf(const Field& field, const Values& values) {
    const auto blank = [](const QString& text) { return text.trimmed().isEmpty(); };
    switch (field.kind) {
        case Kind::Text:
        case Kind::Number:
        case Kind::Choice:
            if (field.required && blank(values.texts.value(field.key))) return kRequired;
            return std::nullopt;
        case Kind::ClothingType:
            if (values.clothingType.isEmpty()) return kRequired;
            return std::nullopt;
        case Kind::DrinkCategory:
            if (values.drinkCategory.isEmpty()) return kRequired;
            return std::nullopt;
        case Kind::DrinkType:
            if (values.drinkType.isEmpty()) return kRequired;
            return std::nullopt;
        case Kind::ItemType:
            if (values.itemType.isEmpty()) return kRequired;
            return std::nullopt;
        case Kind::ShotsPerBottle:
            if (blank(values.shotsPerBottle)) return kRequired;
            // Follows the blank test so that an empty field is called required; "12.5" or "ten"
            // gets this message instead.
            if (!readWholeNumber(values.shotsPerBottle)) return QStringLiteral("Enter a whole number");
            return std::nullopt;
        case Kind::ParentBottle:
            if (values.parentBottleId.isEmpty()) return kRequired;
            return std::nullopt;
        case Kind::Heading:
        case Kind::Date:
            return std::nullopt;
    }
    // Reached by no listed kind. Since the switch has no default, compilers can warn when a new
    // Kind is not handled above.
    return std::nullopt;
}

// Checks the liquor values as a whole and returns the first problem, in the order drink category,
// drink type, item type, then what that item type needs. Its conditions mirror isShown, so a field
// hidden by the current choice is not demanded: a bottle passes without a parent bottle, and a
// shot without shots per bottle.
std::optional<QString> liquorProblem(const Values& values) {
    if (values.drinkCategory.isEmpty()) return QStringLiteral("Please select drink category");
    // Beer skips both type checks, matching gather, which stores no type for it.
    if (values.drinkCategory != kBeer && values.drinkType.isEmpty())
        return QStringLiteral("Please select type of drink");
    if (values.drinkCategory != kBeer && values.drinkType == kOthers &&
        values.drinkSpecify.trimmed().isEmpty())
        return QStringLiteral("Please specify the drink type");
    if (values.itemType.isEmpty()) return QStringLiteral("Please select item type");
    if (values.itemType == kBottle && values.shotsPerBottle.trimmed().isEmpty())
        return QStringLiteral("Please enter shots per bottle");
    if (values.itemType == kShot && values.parentBottleId.isEmpty())
        return QStringLiteral("Please select a parent bottle");
    return std::nullopt;
}

// Turns a stored key into a heading for display: "volume_ml" of liquor gives "Volume (ml)", and
// "tobacco_type" gives "Tobacco Type". The first field with the key decides.
QString labelOf(const QString& category, const QString& key) {
    for (const Field& field : fieldsOf(category)) {
        if (field.key != key || field.label.isEmpty()) continue;
        QString label = field.label;
        label.remove(QStringLiteral(" *"));
        label.remove(QStringLiteral(" (optional)"));
        return label.trimmed();
    }
    // Also serves keys that the category does not list, such as "weight_kg" on an electronics
    // item, and categories that are unknown.
    return keyInWords(key);
}

}  // namespace CategoryFields
