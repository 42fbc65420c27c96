#pragma once

#include <QWidget>

struct AppContext;
class CopyableText;
class QTabWidget;
class RemoteImage;

// The administrator's home: a title bar (the business logo when there is one, the title, the
// business code with a copy button, the sales waiting to be sent, the till's recent sales, Help and
// the log-out button) over
// the four tabs Dashboard, Reports, Staff and Manage.
//
// Object names: "adminHomeView", "homeLogo", "homeTitle", "homeBusinessCode" (with
// "homeBusinessCodeCopyButton"), "offlineBanner", "recentSalesButton", "helpButton", "logoutButton",
// "adminTabs".
class AdminHomeView : public QWidget {
    Q_OBJECT

public:
    explicit AdminHomeView(AppContext& context, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return m_tabs; }

Q_SIGNALS:
    void logoutRequested();

private:
    void followSession();

    AppContext& m_context;
    RemoteImage* m_logo;
    CopyableText* m_businessCode = nullptr;
    QTabWidget* m_tabs;
};
