#pragma once

#include <exception>

// Whether `error` is the server's answer that the record is not there (a BackendError of status
// 404): a delete or a read that found nothing, as opposed to one that failed.
bool isNotFound(const std::exception_ptr& error);
