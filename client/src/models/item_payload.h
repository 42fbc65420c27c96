#pragma once

#include "models/category_fields.h"

#include <QJsonObject>
#include <QString>

// The common fields of the item form as typed.
struct ItemFormInput {
    QString name;
    QString price;
    QString stockQty;
    QString costPrice;
    QString barcode;
    QString description;
    QString branchId;  // the chosen branch; empty when none
};

// The `items` record the item form writes: the common fields, the custom data gathered from the
// category fields, and for a liquor store (category exactly "liquor") the bottle or shot fields.
// Numbers that do not read as numbers fall back to 0 (they are checked before saving).
QJsonObject itemPayload(const QString& businessId, const QString& category, const ItemFormInput& input,
                        const CategoryFields::Values& values);
