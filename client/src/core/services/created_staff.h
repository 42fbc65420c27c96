#pragma once

#include <QString>

// A staff account just made: the e-mail it signs in with (the one typed, or one derived from it
// when another business already uses the typed one) and its password.
struct CreatedStaff {
    QString email;
    QString password;
};
