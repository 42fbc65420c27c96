#pragma once

#include "core/errors/app_exception.h"

// The server could not be asked: nobody is signed in on this run, or the server no longer takes the
// sign-in (a password changed by the owner). Nothing was sent under the session, so what the caller
// wanted is neither done nor refused: a sale stays queued until someone signs in.
class SessionEnded : public AppException {
public:
    using AppException::AppException;
};
