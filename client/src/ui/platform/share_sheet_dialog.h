#pragma once

#include <QDialog>

// The desktop share sheet: shows the text under its subject and offers where to send it.
// Closing it (Close, Escape) chooses nothing.
//
// Object names: "shareSheet", "shareSheetText", "sharePrintButton", "shareCopyButton",
// "sharePdfButton", "shareSaveButton", "shareCloseButton".
class ShareSheetDialog : public QDialog {
    Q_OBJECT

public:
    enum class Destination { None, Printer, Pdf, Clipboard, File };

    ShareSheetDialog(QWidget* parent, const QString& text, const QString& subject);

    Destination destination() const { return m_destination; }

private:
    void choose(Destination destination);

    Destination m_destination = Destination::None;
};
