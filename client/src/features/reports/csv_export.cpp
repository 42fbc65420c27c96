/*
 * Asks where to save, writes the rows there as CSV and reports the outcome in a snack bar. save()
 * uses the chooser set through setPathChooser(), or the file dialog when none is set, and offers
 * suggestedPath() as the start.
 */
#include "features/reports/csv_export.h"

#include "core/format/csv.h"
#include "ui/snack_bar.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// A function-local static, so the chooser is shared by the whole process and constructed on first
// use.
CsvExport::PathChooser& chooser() {
    static CsvExport::PathChooser current;
    return current;
}

QString askWithDialog(QWidget* parent, const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, QObject::tr("Export CSV"), suggested,
                                        QObject::tr("CSV files (*.csv);;All files (*)"));
}

}  // namespace

namespace CsvExport {

void setPathChooser(PathChooser pathChooser) {
    chooser() = std::move(pathChooser);
}

QString suggestedPath(const QString& suggestedName) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    return QDir(folder).filePath(suggestedName);
}

QString save(QWidget* parent, const QString& suggestedName, const QStringList& header,
             const QList<QStringList>& rows) {
    const PathChooser& ask = chooser();
    QString path =
        ask ? ask(parent, suggestedPath(suggestedName)) : askWithDialog(parent, suggestedPath(suggestedName));
    if (path.isEmpty()) return {};
    // Typing "report" gives "report.csv", while "report.txt" keeps its own ending.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");

    QList<QStringList> records{header};
    records.append(rows);
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        // The byte-order mark must come first and counts three bytes. QSaveFile replaces an
        // existing file only on commit(), which is skipped when a write fails, so the old content
        // then survives.
        written = file.write("\xEF\xBB\xBF") == 3 && file.write(Csv::document(records).toUtf8()) >= 0;
        written = written && file.commit();
    }
    if (!written) {
        SnackBar::show(parent, QObject::tr("Export failed: ") + file.errorString());
        return {};
    }
    // Counts the data rows only, without the header.
    SnackBar::show(parent, QObject::tr("Exported %n row(s) to ", nullptr, int(rows.size())) +
                               QDir::toNativeSeparators(path));
    return path;
}

}  // namespace CsvExport
