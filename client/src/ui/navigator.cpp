/*
 * Runs a stack of screens where the highest index is the top one. Named calls build a screen
 * through createScreen() and hand it to push() or replaceAll(); screens leave through
 * removeScreen(), whose screenClosed signal is what pushForResult() waits for. After a change,
 * topChanged() brings the window title and the Back action in line with the new top. A screen's
 * route name and Back permission are stored as dynamic properties on the screen itself, so they
 * need no cleanup here.
 */
#include "ui/navigator.h"

#include "ui/completion.h"

#include <QAction>
#include <QEvent>

#include <memory>

namespace {

const char* const kRouteProperty = "navigatorRoute";
const char* const kBackAllowedProperty = "navigatorBackAllowed";

}  // namespace

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("navigator"));

    m_backAction = new QAction(tr("Back"), this);
    m_backAction->setObjectName(QStringLiteral("backAction"));
    m_backAction->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Escape)});
    m_backAction->setShortcutContext(Qt::WindowShortcut);
    addAction(m_backAction);
    connect(m_backAction, &QAction::triggered, this, [this] {
        // pop() itself refuses to remove the last screen, so only the screen's own permission is
        // checked here.
        if (isBackAllowed(currentScreen())) pop();
    });
    updateBackAction();
}

void Navigator::registerRoute(const QString& name, RouteFactory factory) {
    m_routes.insert(name, std::move(factory));
}

QWidget* Navigator::pushNamed(const QString& name, const QVariant& arguments) {
    QWidget* screen = createScreen(name, arguments);
    if (screen) push(screen);
    return screen;
}

void Navigator::push(QWidget* screen) {
    // A screen already on the stack is ignored, not raised to the top.
    if (!screen || indexOf(screen) >= 0) return;
    screen->installEventFilter(this);
    addWidget(screen);
    setCurrentWidget(screen);
    topChanged();
}

QCoro::Task<QVariant> Navigator::pushForResult(QWidget* screen) {
    if (!screen) co_return QVariant();
    // Shared by this coroutine and the lambdas below, so both objects stay valid whichever of them
    // ends first.
    auto closed = std::make_shared<Completion>();
    auto result = std::make_shared<QVariant>();
    connect(this, &Navigator::screenClosed, screen,
            [screen, closed, result](QWidget* leaving, const QVariant& value) {
                // The signal fires for each screen that leaves, so others are skipped.
                if (leaving != screen || closed->isComplete()) return;
                *result = value;
                closed->complete();
            });
    // A screen deleted by someone else never gets popped.
    connect(screen, &QObject::destroyed, [closed] { closed->complete(); });

    // Pushed only after both connections exist, so a screen that closes while push() is still
    // emitting its signals is not missed.
    push(screen);
    co_await *closed;
    // Still an invalid QVariant if the screen was destroyed without being popped.
    co_return *result;
}

bool Navigator::pop(const QVariant& result) {
    if (!canPop()) return false;
    removeScreen(currentScreen(), result);
    setCurrentIndex(count() - 1);
    topChanged();
    return true;
}

void Navigator::popToRoot() {
    if (!canPop()) return;
    while (canPop()) removeScreen(widget(count() - 1), {});
    setCurrentIndex(0);
    topChanged();
}

QWidget* Navigator::replaceAllNamed(const QString& name, const QVariant& arguments) {
    QWidget* screen = createScreen(name, arguments);
    if (screen) replaceAll(screen);
    return screen;
}

void Navigator::replaceAll(QWidget* screen) {
    if (!screen) return;
    // The new screen goes on first, so the stack is never seen empty. A screen already on the
    // stack stays (and comes to the top); every other one leaves.
    if (indexOf(screen) < 0) push(screen);
    setCurrentWidget(screen);
    // Runs downwards because a removal shifts the indices above it. With three screens and the
    // middle one kept, it visits 2, 1, 0 and skips none.
    for (int index = count() - 1; index >= 0; --index) {
        if (widget(index) != screen) removeScreen(widget(index), {});
    }
    topChanged();
}

QString Navigator::currentRouteName() const {
    return routeName(currentScreen());
}

QString Navigator::routeName(const QWidget* screen) {
    return screen ? screen->property(kRouteProperty).toString() : QString();
}

void Navigator::setBaseTitle(const QString& title) {
    m_baseTitle = title;
    updateTitle();
}

void Navigator::setBackAllowed(QWidget* screen, bool allowed) {
    // On the top screen this raises a DynamicPropertyChange event, through which eventFilter()
    // refreshes the Back action. On another screen the value is read when that screen becomes the
    // top.
    if (screen) screen->setProperty(kBackAllowedProperty, allowed);
}

bool Navigator::isBackAllowed(const QWidget* screen) {
    if (!screen) return false;
    const QVariant allowed = screen->property(kBackAllowedProperty);
    // A screen that never set the property allows Back.
    return !allowed.isValid() || allowed.toBool();
}

Navigator* Navigator::of(const QWidget* widget) {
    // The search starts at the parent, so asking for a navigator's own navigator finds the one
    // around it, not itself.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* navigator = qobject_cast<Navigator*>(w)) return navigator;
    }
    return nullptr;
}

bool Navigator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == currentScreen()) {
        if (event->type() == QEvent::WindowTitleChange) updateTitle();
        if (event->type() == QEvent::DynamicPropertyChange) updateBackAction();
    }
    // The event is only observed here; the screen still receives it.
    return QStackedWidget::eventFilter(watched, event);
}

bool Navigator::event(QEvent* event) {
    // Placed into a window after construction: that window now carries the title.
    if (event->type() == QEvent::ParentChange) updateTitle();
    return QStackedWidget::event(event);
}

QWidget* Navigator::createScreen(const QString& name, const QVariant& arguments) {
    const auto route = m_routes.constFind(name);
    if (route == m_routes.constEnd()) {
        qWarning("Navigator: no route named %s", qPrintable(name));
        return nullptr;
    }
    QWidget* screen = (*route)(arguments);
    if (!screen) {
        qWarning("Navigator: route %s made no screen", qPrintable(name));
        return nullptr;
    }
    screen->setProperty(kRouteProperty, name);
    return screen;
}

void Navigator::removeScreen(QWidget* screen, const QVariant& result) {
    // The filter goes first, so later events of the leaving screen no longer reach this navigator.
    // screenClosed is emitted before deleteLater(), so receivers can still read the screen.
    screen->removeEventFilter(this);
    removeWidget(screen);
    screen->hide();
    Q_EMIT screenClosed(screen, result);
    screen->deleteLater();
}

void Navigator::topChanged() {
    updateTitle();
    updateBackAction();
    Q_EMIT currentScreenChanged(currentScreen());
}

void Navigator::updateTitle() {
    const QWidget* screen = currentScreen();
    const QString title = screen && !screen->windowTitle().isEmpty() ? screen->windowTitle() : m_baseTitle;
    // Set even when the text is unchanged, since the navigator may have moved to another window;
    // titleChanged is emitted only for a new text.
    window()->setWindowTitle(title);
    if (title == m_title) return;
    m_title = title;
    Q_EMIT titleChanged(m_title);
}

void Navigator::updateBackAction() {
    m_backAction->setEnabled(canPop() && isBackAllowed(currentScreen()));
}
