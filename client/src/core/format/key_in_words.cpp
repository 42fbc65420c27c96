/*
 * Swaps underscores for spaces and capitalises the first character only.
 */
#include "core/format/key_in_words.h"

QString keyInWords(const QString& key) {
    QString words = key.trimmed();
    words.replace(u'_', u' ');
    if (!words.isEmpty()) words[0] = words[0].toUpper();
    return words;
}
