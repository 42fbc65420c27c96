#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// A source of uniformly distributed 32-bit words. The application draws from the operating system's
// cryptographically secure generator; tests substitute a scripted sequence.
using RandomWordSource = std::function<quint32()>;

// Words from QRandomGenerator::system().
RandomWordSource systemRandomWords();

// An index in [0, bound), bound > 0. Words from the top of the range that would favour the low
// indexes are drawn again, so every index is equally likely; a word below the cut-off maps to
// word % bound.
quint32 uniformIndex(quint32 bound, const RandomWordSource& words);

// `length` characters, each drawn independently and uniformly from `alphabet` (not empty).
QString randomText(const QString& alphabet, int length, const RandomWordSource& words);
