/*
 * Looks inside an exception for a status 400 answer with the field as a key under `data`; any
 * other error gives false.
 */
#include "core/backend/field_refusal.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"

#include <QJsonObject>

bool isFieldRefused(const std::exception_ptr& error, const QString& field) {
    const Outcome<void> ended{std::nullopt, error};
    const std::optional<BackendError> refusal = ended.errorAs<BackendError>();
    return refusal && refusal->status() == 400 &&
           refusal->response().value(QStringLiteral("data")).toObject().contains(field);
}
