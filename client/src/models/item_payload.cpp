/*
 * Builds the JSON record for `items` from the item form's typed text, with the category's own
 * values placed either beside the common fields or inside custom_data.
 */
#include "models/item_payload.h"

QJsonObject itemPayload(const QString& businessId, const QString& category, const ItemFormInput& input,
                        const CategoryFields::Values& values) {
    using namespace CategoryFields;
    QJsonObject data;
    data.insert(QStringLiteral("business_id"), businessId);
    data.insert(QStringLiteral("name"), input.name.trimmed());
    data.insert(QStringLiteral("price"), readDecimalNumber(input.price).value_or(0.0));
    // Only whole numbers count here: "12" is stored as 12, while "2.5" or an empty text is stored
    // as 0.
    data.insert(QStringLiteral("stock_qty"), readWholeNumber(input.stockQty).value_or(0));
    data.insert(QStringLiteral("cost_price"), readDecimalNumber(input.costPrice).value_or(0.0));
    data.insert(QStringLiteral("barcode"), input.barcode.trimmed());
    data.insert(QStringLiteral("category"), category);
    data.insert(QStringLiteral("description"), input.description.trimmed());
    if (!input.branchId.isEmpty()) data.insert(QStringLiteral("branch_id"), input.branchId);
    if (category == kLiquor) {
        data.insert(QStringLiteral("item_type"), values.itemType);
        // Unlike stock_qty, an unreadable count leaves the key out instead of writing 0.
        if (values.itemType == kBottle) {
            if (const std::optional<qint64> shots = readWholeNumber(values.shotsPerBottle))
                data.insert(QStringLiteral("shots_per_bottle"), *shots);
        }
        // Only a shot carries a parent, so one left over from an earlier choice is not written for
        // a bottle.
        if (values.itemType == kShot && !values.parentBottleId.isEmpty())
            data.insert(QStringLiteral("parent_bottle_id"), values.parentBottleId);
    }
    data.insert(QStringLiteral("custom_data"), gather(category, values));
    return data;
}
