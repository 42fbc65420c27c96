#pragma once

#include "core/platform/share_sheet.h"

#include <optional>

// The share facility of a desktop: a sheet that prints the text (through the system's print
// dialog, laid out for a 58 mm receipt roll), saves it as a PDF of that page, copies it to the
// clipboard or saves it as a text file. The sheet is modal over the active window. Failing to
// print or to write a file fails the share with a message.
class DesktopShareSheet : public ShareSheet {
public:
    QCoro::Task<> share(QString text, QString subject) override;

    // A file name made from the subject that is safe on every file system: letters, digits,
    // blanks, '-', '_' and '.' kept, anything else replaced, ".txt" appended.
    static QString suggestedFileName(const QString& subject);

private:
    static QCoro::Task<> print(QString text, QString subject);
    static QCoro::Task<> save(QString text, QString subject);
    static QCoro::Task<> savePdf(QString text, QString subject);
    // The file the user chose in a save dialog, or none when cancelled.
    static QCoro::Task<std::optional<QString>> chooseFile(QString suggestedName, QString filter,
                                                          QString suffix);
};
