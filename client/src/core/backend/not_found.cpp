#include "core/backend/not_found.h"

#include "core/backend/backend_error.h"

bool isNotFound(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& backendError) {
        return backendError.status() == 404;
    } catch (...) {
        return false;
    }
}
