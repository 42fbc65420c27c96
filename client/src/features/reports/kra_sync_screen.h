#pragma once

#include "core/backend/backend_record.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <optional>

class AuthProvider;
class LoadingView;
class PocketBaseService;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// "KRA Sync (eTIMS)": the sales whose submission to the tax authority failed, and those not signed
// five minutes after the sale (never taken up, or pending), each with a Retry button; "Retry All"
// asks again for every one shown. A retry sets the sale's kra_status to "pending"; the submission
// itself runs beside the server, so when a sale has waited over ten minutes and nothing was signed
// in that time, the screen says the submitter seems not to run. A failed read shows its error and
// "Retry" rather than an empty list.
//
// Object names: "kraSyncScreen", "kraRefreshButton", "retryAllButton", "noKraSalesText",
// "kraSubmitterWarning", "pendingHeading", "failedHeading", one "kraSaleRow" per sale (property
// "saleId", labels "kraSaleRowReceipt", "kraSaleRowDate", "kraSaleRowTotal", "kraSaleRowStatus",
// button "retryKraButton"), "kraErrorText" and "kraLoadRetryButton".
class KraSyncScreen : public QWidget {
    Q_OBJECT

public:
    KraSyncScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent = nullptr);

    const QList<BackendRecord>& failedSales() const { return m_failed; }
    const QList<BackendRecord>& pendingSales() const { return m_pending; }
    bool isLoading() const { return m_loading; }
    bool isRetrying() const { return m_retrying; }
    // A sale has waited more than this and nothing was signed for as long: the submitter seems
    // not to run.
    static constexpr int kStalledMinutes = 10;

    QCoro::Task<void> _loadSales();
    QCoro::Task<void> _retrySale(BackendRecord sale);
    QCoro::Task<void> _retryAll();

private:
    void showSales();
    QWidget* makeRow(const BackendRecord& sale);
    void setRetrying(bool retrying);

    PocketBaseService& m_service;
    AuthProvider& m_auth;
    QList<BackendRecord> m_failed;
    QList<BackendRecord> m_pending;
    std::optional<QDateTime> m_lastSigning;
    bool m_loading = true;
    bool m_retrying = false;

    QPushButton* m_retryAll;
    QLabel* m_submitterWarning;
    LoadingView* m_body;
    QStackedWidget* m_pages;
    QVBoxLayout* m_sections;
};
