#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Saves rows as a CSV file the user places with a save dialog, and says how it went in a
// transient message.
namespace CsvExport {

// Asks for the path to save to, starting at `suggestedPath`; empty when the user cancels.
using PathChooser = std::function<QString(QWidget* parent, const QString& suggestedPath)>;

// The save dialog unless set (tests answer for the user); an empty chooser restores the dialog.
void setPathChooser(PathChooser chooser);

// `suggestedName` (e.g. "sales-2026-03.csv") in the user's documents folder.
QString suggestedPath(const QString& suggestedName);

// Writes the header and rows (RFC 4180, UTF-8 with a byte-order mark so that spreadsheets read
// the names right) where the user chooses. The path written, or empty when cancelled or failed.
QString save(QWidget* parent, const QString& suggestedName, const QStringList& header,
             const QList<QStringList>& rows);

}  // namespace CsvExport
