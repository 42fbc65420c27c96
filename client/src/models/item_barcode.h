#pragma once

#include "core/backend/backend_record.h"

#include <QList>
#include <QString>

#include <optional>

// The item whose barcode is exactly `code`, as a scanner types it, if the list holds one.
inline std::optional<BackendRecord> itemWithBarcode(const QList<BackendRecord>& items, const QString& code) {
    if (code.isEmpty()) return std::nullopt;
    for (const BackendRecord& item : items)
        if (item.getString(QStringLiteral("barcode")) == code) return item;
    return std::nullopt;
}
