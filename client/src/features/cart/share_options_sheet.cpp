/*
 * Shows a modal sheet whose rows each pass an Option to the coroutine given at construction. A
 * press enters runOption, which disables the rows, awaits that coroutine and enables them again;
 * the Close button stays usable meanwhile. The sheet may therefore be gone when the wait ends, and
 * members are touched again only after a check.
 */
#include "features/cart/share_options_sheet.h"

#include "ui/held_key_guard.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

ShareOptionsSheet::ShareOptionsSheet(Runner run, QWidget* parent) : QDialog(parent), m_run(std::move(run)) {
    setObjectName(QStringLiteral("shareOptionsSheet"));
    setWindowTitle(tr("Share Receipt"));
    setModal(true);
    HeldKeyGuard::install(this);

    auto* layout = new QVBoxLayout(this);
    const auto addRow = [&](const QString& label, Icon icon, const char* name, Option option) {
        auto* row = new QPushButton(Icons::named(icon, Theme::primary()), label, this);
        row->setObjectName(QLatin1String(name));
        row->setFlat(true);
        row->setIconSize({24, 24});
        row->setMinimumHeight(48);
        row->setStyleSheet(QStringLiteral("text-align: left; padding-left: 12px;"));
        // Push buttons in a dialog are auto-default, which would let Return pick a row nobody
        // chose.
        row->setAutoDefault(false);
        connect(row, &QPushButton::clicked, this, [this, option] { runOption(option); });
        layout->addWidget(row);
        m_rows.append(row);
    };
    addRow(tr("WhatsApp"), Icon::Chat, "shareWhatsAppButton", Option::WhatsApp);
    addRow(tr("Email"), Icon::Email, "shareEmailButton", Option::Email);
    addRow(tr("Other ..."), Icon::Share, "shareOtherButton", Option::Other);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("shareOptionsCloseButton"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(320);
}

QCoro::Task<void> ShareOptionsSheet::runOption(Option option) {
    // The flag is set before the first suspension, so a call arriving during the wait ends here.
    if (m_running) co_return;
    m_running = true;
    for (QPushButton* row : m_rows) row->setEnabled(false);
    QPointer<ShareOptionsSheet> self(this);
    // Keeps the runner alive should the sheet go while the option runs.
    const Runner run = m_run;
    co_await run(option);
    // The pointer is null once the sheet is deleted; m_running and m_rows went with it.
    if (!self) co_return;
    m_running = false;
    for (QPushButton* row : m_rows) row->setEnabled(true);
}
