#pragma once

#include "ui/list_screen.h"

#include <QSet>

class AuthProvider;
class PocketBaseService;
class QComboBox;

// "Audit Logs": every entry of the business's audit trail, newest first. Each shows its action by
// name ("Item edited"), its author, its time and a line that says what its details hold. A
// completed sale opens (click, Enter or its arrow button) to show its receipt, amount, payment,
// reference and lines. Two drop-downs narrow the list to one action and to one person; the
// entries listed export as CSV.
//
// Object names: "auditLogScreen", "auditRefreshButton", "auditExportButton", "noAuditLogsText",
// "auditErrorText", "auditActionFilter", "auditUserFilter"; per entry an "auditRow" (property
// "auditId") with "auditRowTitle", "auditRowBy", "auditRowTime", "auditRowSummary" (when its
// details say something), and when open "auditRowReceipt", "auditRowAmount",
// "auditRowPayment", "auditRowReference", "auditRowItemsHeading", "auditRowItem" lines or
// "auditRowNoItems"; the button "toggleAuditDetailsButton" on completed sales.
class AuditLogScreen : public ListScreen {
    Q_OBJECT

public:
    AuditLogScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent = nullptr);

    bool isExpanded(const QString& entryId) const { return m_expanded.contains(entryId); }
    void toggle(const BackendRecord& entry);

    QCoro::Task<void> _loadLogs();
    void _exportCsv();

    // The lines an entry shows when open; none for entries other than completed sales with details.
    static QList<RowText> detailLines(const BackendRecord& entry, const AuthProvider& auth);

    // Narrows the list to entries of this action key and this author's e-mail; empty for all.
    void showOnly(const QString& action, const QString& userEmail);

private:
    static ListScreenNames names();
    ListRow present(const BackendRecord& entry) const;
    QString summaryOf(const BackendRecord& entry) const;
    bool passesFilters(const BackendRecord& entry) const;
    // The drop-downs offer the actions and people of the entries read, keeping each choice that
    // is still among them.
    void fillFilters();

    PocketBaseService& m_service;
    AuthProvider& m_auth;
    QSet<QString> m_expanded;
    QComboBox* m_actionFilter;
    QComboBox* m_userFilter;
};
