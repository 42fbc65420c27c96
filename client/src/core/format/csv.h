#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Comma-separated values as RFC 4180 writes them: a field holding a comma, a double quote, a
// line break or leading/trailing blanks is quoted, its quotes doubled; records end with CRLF.
namespace Csv {

QString field(const QString& value);
QString record(const QStringList& fields);
QString document(const QList<QStringList>& records);

// The records of a document written as above (quoted fields may span lines).
QList<QStringList> parse(const QString& text);

}  // namespace Csv
