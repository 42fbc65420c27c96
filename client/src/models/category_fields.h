#pragma once

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class ItemModel;

// The attributes an item carries besides the common ones, by business category: which fields the
// item form shows, how a stored item's values load into them, and how their values are gathered
// into the item's custom data (and, for a liquor store, into three fields of the item record).
// No widgets here: the item form draws what fieldsOf() lists and keeps its input in
// CategoryFieldValues.
namespace CategoryFields {

enum class Kind {
    Heading,  // a sub-heading, no input
    Text,
    Number,  // a text entry; what is stored depends on the category (see gather)
    Choice,
    Date,  // the form's one date, stored as "yyyy-MM-dd" under expiry_date
    // Fields with their own state in CategoryFieldValues rather than in `texts`:
    ClothingType,    // boutique: a choice whose "Others" asks for a specify text
    DrinkCategory,   // liquor
    DrinkType,       // liquor: soft-drink or hard-liquor types by the drink category, with "Others"
    ItemType,        // liquor: Bottle or Shot, kept as "bottle" or "shot"
    ShotsPerBottle,  // liquor bottles: a whole number
    ParentBottle,    // liquor shots: one of the business's bottle items
};

struct Field {
    Kind kind;
    QString key;  // custom-data or record field; empty for a heading
    QString label;
    bool required = false;
    QStringList options;  // choices, as shown and stored
};

inline const QString kOthers = QStringLiteral("Others");
inline const QString kBeer = QStringLiteral("Beer");
inline const QString kSoftDrink = QStringLiteral("Soft Drink");
inline const QString kHardLiquor = QStringLiteral("Hard Liquor");
inline const QString kBottle = QStringLiteral("bottle");
inline const QString kShot = QStringLiteral("shot");
inline const QString kLiquor = QStringLiteral("liquor");

// What the form holds for the category fields.
struct Values {
    // The text, number and choice fields, by key (a choice holds its chosen option, or nothing).
    QMap<QString, QString> texts;
    // The one date value of whichever date field the category shows; null when none is chosen.
    QDate date;
    QString clothingType;  // the chosen type of wear
    QString clothingSpecify;
    QString drinkCategory;
    QString drinkType;     // the chosen soft-drink or hard-liquor type
    QString drinkSpecify;  // shared by both types' "Others"
    QString itemType;      // "bottle", "shot" or empty
    QString shotsPerBottle;
    QString parentBottleId;

    friend bool operator==(const Values&, const Values&) = default;
};

// The fields of a category (matched in lower case) in the order the form shows them; empty for a
// key that is not one of the ten.
QList<Field> fieldsOf(const QString& category);
// The options of the drink type for a drink category; empty when it has none (Beer).
QStringList drinkTypesOf(const QString& drinkCategory);
// How a stored custom-data key reads to the shop owner: the label of the category's field with that
// key, without its " *" or "(optional)" ("clothing_type" → "Type of Wear"); a key no field names
// reads as words ("shelf_life" → "Shelf life").
QString labelOf(const QString& category, const QString& key);
// Whether a field is shown for these values (the specify texts and the liquor fields that depend
// on another choice).
bool isShown(const Field& field, const Values& values);

// The values an edited item opens with. A choice shows a stored value only when it is one of its
// options; an expiry date that is not "yyyy-MM-dd" leaves no date chosen.
Values load(const QString& category, const ItemModel& item);
// The custom data to store; it replaces the item's whole map.
QJsonObject gather(const QString& category, const Values& values);

// "Required", "Enter a whole number", or none: the check of one shown input field.
std::optional<QString> problemOf(const Field& field, const Values& values);
// The liquor store's checks before saving, the first that fails: "Please select drink category", ...
std::optional<QString> liquorProblem(const Values& values);

// Reading the form's number texts: blanks around ignored; whole numbers are decimal digits with an
// optional sign; decimal numbers also take a fraction and an exponent.
std::optional<qint64> readWholeNumber(const QString& text);
std::optional<double> readDecimalNumber(const QString& text);

}  // namespace CategoryFields
