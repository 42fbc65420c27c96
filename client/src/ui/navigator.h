#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStackedWidget>
#include <QVariant>

#include <functional>

class QAction;

// The window's stack of screens. Screens come from named routes or are pushed directly; the top
// one is shown. The navigator owns its screens: a screen leaving the stack (pop, popToRoot,
// replaceAll) is deleted once control returns to the event loop, so a screen may pop itself
// from its own slot.
//
// The window title follows the top screen's windowTitle (the base title when it has none).
// The Back action (Alt+Left, Escape) pops the top screen unless it is the last one or the
// screen said no with setBackAllowed().
class Navigator : public QStackedWidget {
    Q_OBJECT

public:
    // Makes a route's screen from the arguments given to pushNamed / replaceAllNamed.
    using RouteFactory = std::function<QWidget*(const QVariant& arguments)>;

    explicit Navigator(QWidget* parent = nullptr);

    void registerRoute(const QString& name, RouteFactory factory);
    bool hasRoute(const QString& name) const { return m_routes.contains(name); }

    // Creates the route's screen and puts it on top. Nothing changes for an unknown route or a
    // factory that made no screen; the answer is then nullptr.
    QWidget* pushNamed(const QString& name, const QVariant& arguments = {});
    // Puts a screen on top and takes ownership of it.
    void push(QWidget* screen);
    // Pushes `screen` and completes with the result it is popped with (an invalid QVariant when it
    // left the stack otherwise). Resumes from the event loop after the screen left the stack.
    QCoro::Task<QVariant> pushForResult(QWidget* screen);
    // Removes the top screen, never the last one. Whether a screen was removed.
    bool pop(const QVariant& result = {});
    // Removes every screen above the first one.
    void popToRoot();
    // Makes the route's screen the only one, so Back cannot return to what was there before.
    // For an unknown route nothing changes and the answer is nullptr.
    QWidget* replaceAllNamed(const QString& name, const QVariant& arguments = {});
    // Makes `screen` the only one; it may already be on the stack.
    void replaceAll(QWidget* screen);

    int depth() const { return count(); }
    bool canPop() const { return count() > 1; }
    QWidget* currentScreen() const { return currentWidget(); }
    // The route the top screen came from; empty text for a screen pushed directly.
    QString currentRouteName() const;
    static QString routeName(const QWidget* screen);

    // Shown as the title while the top screen has no windowTitle of its own.
    void setBaseTitle(const QString& title);
    QString title() const { return m_title; }

    QAction* backAction() const { return m_backAction; }
    // A screen that must not be left with Back (e.g. one with no way out) says so, before or after
    // it is pushed. Programmatic pop() is not affected.
    static void setBackAllowed(QWidget* screen, bool allowed);
    static bool isBackAllowed(const QWidget* screen);

    // Back is disabled on a screen for the life of this guard (work that must not lose its screen
    // halfway), and allowed again afterwards.
    class BackBlocked {
    public:
        explicit BackBlocked(QWidget* screen) : m_screen(screen) { setBackAllowed(screen, false); }
        ~BackBlocked() {
            if (m_screen) setBackAllowed(m_screen, true);
        }
        BackBlocked(const BackBlocked&) = delete;
        BackBlocked& operator=(const BackBlocked&) = delete;

    private:
        QPointer<QWidget> m_screen;
    };

    // The navigator a widget lives in, or nullptr.
    static Navigator* of(const QWidget* widget);

Q_SIGNALS:
    void currentScreenChanged(QWidget* screen);
    void titleChanged(const QString& title);
    // A screen is leaving the stack; it is still alive while this is emitted.
    void screenClosed(QWidget* screen, const QVariant& result);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* createScreen(const QString& name, const QVariant& arguments);
    void removeScreen(QWidget* screen, const QVariant& result);
    void topChanged();
    void updateTitle();
    void updateBackAction();

    QHash<QString, RouteFactory> m_routes;
    QAction* m_backAction;
    QString m_baseTitle;
    QString m_title;
};
