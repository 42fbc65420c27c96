#pragma once

#include <QWidget>

struct AppContext;
class QTabWidget;
class RemoteImage;

// The administrator's home: a title bar (the business logo when there is one, the title and the
// log-out button) over the four tabs Dashboard, Reports, Staff and Manage.
//
// Object names: "adminHomeView", "homeLogo", "homeTitle", "logoutButton", "adminTabs".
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
    QTabWidget* m_tabs;
};
