/*
 * Rewraps the bare exception as an Outcome, whose errorAs picks out a BackendError to compare its
 * status.
 */
#include "core/backend/not_found.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"

bool isNotFound(const std::exception_ptr& error) {
    const Outcome<void> ended{std::nullopt, error};
    const std::optional<BackendError> failure = ended.errorAs<BackendError>();
    return failure && failure->status() == 404;
}
