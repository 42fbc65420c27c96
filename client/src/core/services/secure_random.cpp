/*
 * Draws evenly spread indexes from 32-bit words and builds random text from them.
 */
#include "core/services/secure_random.h"

#include <QRandomGenerator>

RandomWordSource systemRandomWords() {
    return [] { return QRandomGenerator::system()->generate(); };
}

quint32 uniformIndex(quint32 bound, const RandomWordSource& words) {
    constexpr quint64 kRange = quint64(1) << 32;
    // The largest multiple of bound within 2^32, held in 64 bits because it can be 2^32 itself.
    // For bound 10 it is 4294967290, so the six words from there up are drawn again.
    const quint64 cutOff = kRange - kRange % bound;
    for (;;) {
        const quint32 word = words();
        if (word < cutOff) return word % bound;
    }
}

QString randomText(const QString& alphabet, int length, const RandomWordSource& words) {
    QString text;
    text.reserve(length);
    const auto size = static_cast<quint32>(alphabet.size());
    for (int i = 0; i < length; ++i) text += alphabet.at(uniformIndex(size, words));
    return text;
}
