/*
 * Writes records as CSV text and reads such text back. document() joins what record() makes of
 * each row, and field() decides on quoting; parse() undoes this in one pass over the characters.
 */
#include "core/format/csv.h"

namespace Csv {

QString field(const QString& value) {
    const bool quote = value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) ||
                       value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')) ||
                       (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!quote) return value;
    QString quoted = value;
    // Example: 5" pipe is written as "5"" pipe".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString record(const QStringList& fields) {
    QStringList written;
    written.reserve(fields.size());
    for (const QString& value : fields) written.append(field(value));
    return written.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

QString document(const QList<QStringList>& records) {
    QString text;
    for (const QStringList& fields : records) text += record(fields);
    return text;
}

// An empty text gives no records, while a blank line gives a record holding one empty field.
QList<QStringList> parse(const QString& text) {
    QList<QStringList> records;
    QStringList fields;
    QString current;
    bool quoted = false;
    bool fieldStarted = false;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes, two quotes in a row stand for one; a single quote closes the
                // quoted part.
                if (at + 1 < text.size() && text.at(at + 1) == QLatin1Char('"')) {
                    current += c;
                    ++at;
                } else {
                    quoted = false;
                }
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            // Set even when nothing follows, so a text of just "" still yields one empty field.
            fieldStarted = true;
        } else if (c == QLatin1Char(',')) {
            fields.append(current);
            current.clear();
            // A comma promises another field: "a," reads as "a" and an empty one.
            fieldStarted = true;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CRLF is taken as one break; otherwise the LF would add an empty record.
            if (c == QLatin1Char('\r') && at + 1 < text.size() && text.at(at + 1) == QLatin1Char('\n')) ++at;
            fields.append(current);
            records.append(fields);
            fields.clear();
            current.clear();
            fieldStarted = false;
        } else {
            current += c;
            fieldStarted = true;
        }
    }
    // Keeps a last record that has no line break after it.
    if (fieldStarted || !current.isEmpty() || !fields.isEmpty()) {
        fields.append(current);
        records.append(fields);
    }
    return records;
}

}  // namespace Csv
