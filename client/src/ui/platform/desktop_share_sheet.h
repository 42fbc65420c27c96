#pragma once

#include "core/platform/share_sheet.h"

#include <optional>

// The share facility of a desktop: a sheet that prints the text (through the system's print
// dialog, laid out for a 58 mm receipt roll), saves it as a PDF of that page, copies it to the
// clipboard or saves it as a text file, as often as the user likes until they close it. The sheet
// is modal over the active window. When printing or writing a file failed and no choice took the
// text, the share fails with the last failure's message once the sheet is closed.
class DesktopShareSheet : public ShareSheet {
public:
    QCoro::Task<bool> share(QString text, QString subject) override;

    // A file name made from the subject that is safe on every file system: letters, digits,
    // blanks, '-', '_' and '.' kept, anything else replaced, ".txt" appended.
    static QString suggestedFileName(const QString& subject);

private:
    // Each gives whether the text went out (false: the user cancelled on the way).
    static QCoro::Task<bool> print(QString text, QString subject);
    static QCoro::Task<bool> save(QString text, QString subject);
    static QCoro::Task<bool> savePdf(QString text, QString subject);
    // The file the user chose in a save dialog, or none when cancelled.
    static QCoro::Task<std::optional<QString>> chooseFile(QString suggestedName, QString filter,
                                                          QString suffix);
};
