#pragma once

#include <QString>

#include <exception>

// Whether `error` is the server's refusal of a record (a BackendError of status 400) that names
// `field` among its reasons: an address or a code another record already holds, say.
bool isFieldRefused(const std::exception_ptr& error, const QString& field);
