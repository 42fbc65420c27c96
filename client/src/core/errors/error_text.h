#pragma once

#include <QString>

#include <exception>

// An error with a text form of its own: the text screens show for it.
class DescribedError : public std::exception {
public:
    virtual QString toString() const = 0;
};

// The text form screens show for any caught error: a DescribedError gives its own, other standard
// exceptions their what(), anything else a fixed text.
QString errorText(const std::exception& error);
QString errorText(const std::exception_ptr& error);
