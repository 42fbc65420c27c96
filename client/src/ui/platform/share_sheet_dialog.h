#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

#include <exception>
#include <functional>

class QLabel;
class QPushButton;

// The desktop share sheet: shows the text under its subject and offers where to send it. Each
// choice runs while the sheet stays open, so one receipt can be printed and then saved as well;
// the sheet says how the last choice went. Only Close (or Escape) ends it.
//
// Object names: "shareSheet", "shareSheetText", "sharePrintButton", "shareCopyButton",
// "sharePdfButton", "shareSaveButton", "shareCloseButton", "shareSheetStatus".
class ShareSheetDialog : public QDialog {
    Q_OBJECT

public:
    enum class Destination { Printer, Pdf, Clipboard, File };
    // Sends the text to the destination: true when it went there, false when the user gave up on
    // the way (a cancelled print or file dialog). Fails with the reason it could not go.
    using Sender = std::function<QCoro::Task<bool>(Destination)>;

    ShareSheetDialog(QWidget* parent, const QString& text, const QString& subject, Sender send);

    // Whether any choice took the text while the sheet was open.
    bool sent() const { return m_sent; }
    // The failure of the last choice that failed; none when none did.
    std::exception_ptr lastFailure() const { return m_lastFailure; }

private:
    QCoro::Task<void> choose(Destination destination);

    Sender m_send;
    QList<QPushButton*> m_destinations;
    QLabel* m_status;
    bool m_running = false;
    bool m_sent = false;
    std::exception_ptr m_lastFailure;
};
