#include "ui/platform/share_sheet_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

ShareSheetDialog::ShareSheetDialog(QWidget* parent, const QString& text, const QString& subject)
    : QDialog(parent) {
    setObjectName(QStringLiteral("shareSheet"));
    setWindowTitle(subject.isEmpty() ? tr("Share") : subject);
    setModal(true);

    auto* heading = new QLabel(subject, this);
    heading->setObjectName(QStringLiteral("shareSheetSubject"));
    heading->setTextFormat(Qt::PlainText);
    heading->setVisible(!subject.isEmpty());
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);

    // Receipts are laid out in fixed-width columns.
    auto* preview = new QPlainTextEdit(text, this);
    preview->setObjectName(QStringLiteral("shareSheetText"));
    preview->setReadOnly(true);
    preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QFontMetrics metrics(preview->font());
    preview->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('M')) * 36, metrics.lineSpacing() * 22);

    auto* buttons = new QDialogButtonBox(this);
    // Flat before it joins the box: style sheets read the property when the button is polished.
    auto* close = new QPushButton(tr("Close"));
    close->setObjectName(QStringLiteral("shareCloseButton"));
    close->setFlat(true);
    buttons->addButton(close, QDialogButtonBox::RejectRole);
    const auto addDestination = [&](const QString& label, const char* name, Destination destination) {
        QPushButton* button = buttons->addButton(label, QDialogButtonBox::ActionRole);
        button->setObjectName(QLatin1String(name));
        connect(button, &QPushButton::clicked, this, [this, destination] { choose(destination); });
        return button;
    };
    addDestination(tr("Print…"), "sharePrintButton", Destination::Printer)->setDefault(true);
    addDestination(tr("Save as PDF…"), "sharePdfButton", Destination::Pdf);
    addDestination(tr("Copy"), "shareCopyButton", Destination::Clipboard);
    addDestination(tr("Save as file…"), "shareSaveButton", Destination::File);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(preview);
    layout->addWidget(buttons);
}

void ShareSheetDialog::choose(Destination destination) {
    m_destination = destination;
    accept();
}
