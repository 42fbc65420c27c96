/*
 * Turns integers and texts into box keys and gives them the total order that a sorted map needs.
 * Signed integers pass a range check before they are narrowed, so a negative number cannot wrap
 * into a valid key.
 */
#include "core/store/box_key.h"

#include "core/store/box_error.h"

#include <algorithm>
#include <limits>

namespace {

quint32 checkedIndex(qint64 index) {
    if (index < 0 || index > qint64(std::numeric_limits<quint32>::max()))
        throw BoxError(QStringLiteral("Integer keys must be between 0 and 4294967295, got %1.").arg(index));
    return quint32(index);
}

}  // namespace

BoxKey::BoxKey(quint32 index) : m_key(index) {}

BoxKey::BoxKey(int index) : m_key(checkedIndex(index)) {}

BoxKey::BoxKey(qint64 index) : m_key(checkedIndex(index)) {}

BoxKey::BoxKey(const QString& text) : m_key(text) {}

BoxKey::BoxKey(const char* text) : m_key(QString::fromUtf8(text)) {}

// Gives 0 for a text key, so ask isInteger() first to tell it from the integer key 0.
quint32 BoxKey::toInteger() const {
    return isInteger() ? std::get<quint32>(m_key) : 0;
}

QString BoxKey::toText() const {
    return isText() ? std::get<QString>(m_key) : QString();
}

QVariant BoxKey::toVariant() const {
    return isInteger() ? QVariant(qint64(toInteger())) : QVariant(toText());
}

QString BoxKey::toDisplayString() const {
    return isInteger() ? QString::number(toInteger()) : u'"' + toText() + u'"';
}

bool operator<(const BoxKey& a, const BoxKey& b) {
    if (a.isInteger() != b.isInteger()) return a.isInteger();
    if (a.isInteger()) return a.toInteger() < b.toInteger();
    const QString& left = std::get<QString>(a.m_key);
    const QString& right = std::get<QString>(b.m_key);
    // Compares raw code units without locale or case folding: "Z" (90) sorts before "a" (97), and
    // a prefix such as "ab" before "abc".
    return std::lexicographical_compare(left.utf16(), left.utf16() + left.size(), right.utf16(),
                                        right.utf16() + right.size());
}
