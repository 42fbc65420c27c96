/*
 * Turns caught exceptions into display text; the pointer form rethrows to recover the type, then
 * uses the reference form.
 */
#include "core/errors/error_text.h"

QString errorText(const std::exception& error) {
    if (const auto* described = dynamic_cast<const DescribedError*>(&error)) return described->toString();
    return QString::fromUtf8(error.what());
}

QString errorText(const std::exception_ptr& error) {
    try {
        // A null pointer skips the rethrow and gets the fixed text.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}
