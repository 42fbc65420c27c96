#pragma once

#include <QWidget>

#include <optional>

struct AppContext;
class QVBoxLayout;

// The screen after a successful login. It shows what the signed-in role may use and follows
// changes of the session: the administrator's tabs, the staff member's selling screen, or, for
// any other role, a screen saying "Unknown role" with no way out but closing the application.
// Logging out replaces the whole stack with the welcome screen.
//
// Object names: "homeScreen"; the body is "adminHomeView", "staffHome" or "unknownRoleScreen".
class HomeScreen : public QWidget {
    Q_OBJECT

public:
    explicit HomeScreen(AppContext& context, QWidget* parent = nullptr);

    QWidget* body() const { return m_body; }

private:
    void followRole();
    QWidget* buildBody(const std::optional<QString>& role);
    void logOut();

    AppContext& m_context;
    QVBoxLayout* m_layout;
    QWidget* m_body = nullptr;
    std::optional<std::optional<QString>> m_shownRole;
    bool m_leaving = false;
};
