#pragma once

#include <QMainWindow>

struct AppContext;
class Navigator;

// The application's window: its title and the named routes of every screen reached by name.
// It starts on the welcome screen, also when a session was saved. F1 opens the guide on every screen.
// When the server refuses the sign-in of an offline session, it returns to the sign-in screen and
// says why.
//
// Routes: "/", "/category", "/select-country" (argument: the category key), "/register"
// (argument: {category, country, currencyCode}), "/login", "/home", "/cart".
class MyApp : public QMainWindow {
    Q_OBJECT

public:
    static inline const QString kTitle = QStringLiteral("ZANO POS");

    explicit MyApp(AppContext& context, QWidget* parent = nullptr);

    Navigator* navigator() const { return m_navigator; }

private:
    void registerRoutes();
    // The server refused the sign-in of an offline session, which has ended: back to signing in.
    void showSignInAgain(const QString& message);
    // A new top screen gets the keyboard: its first input, or its first control.
    void focusFirstInput(QWidget* screen);

    AppContext& m_context;
    Navigator* m_navigator;
};
