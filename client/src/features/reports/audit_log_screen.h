#pragma once

#include "ui/list_screen.h"

#include <QSet>

class AuthProvider;
class PocketBaseService;

// "Audit Logs": the business's 50 newest audit entries, newest first. A completed sale opens
// (click, Enter or its arrow button) to show its receipt, amount, payment, reference and lines;
// other entries show their action, author and time only. The entries export as CSV.
//
// Object names: "auditLogScreen", "auditRefreshButton", "auditExportButton", "noAuditLogsText",
// "auditErrorText"; per entry an "auditRow" (property "auditId") with "auditRowTitle",
// "auditRowBy", "auditRowTime", and when open "auditRowReceipt", "auditRowAmount",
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

private:
    static ListScreenNames names();
    ListRow present(const BackendRecord& entry) const;

    PocketBaseService& m_service;
    AuthProvider& m_auth;
    QSet<QString> m_expanded;
};
