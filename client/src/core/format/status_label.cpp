/*
 * Trims the key, spaces out underscores and capitalises its first character.
 */
#include "core/format/status_label.h"

QString statusLabel(const QString& key) {
    QString label = key.trimmed();
    label.replace(u'_', u' ');
    if (!label.isEmpty()) label[0] = label[0].toUpper();
    return label;
}
