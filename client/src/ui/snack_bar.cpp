/*
 * Lays a message over the bottom of a window, using a frame that is the window's direct child and
 * is owned by it. No separate registry exists: the static functions find the bar again among the
 * window's children by object name. A timeout or dismissal only hides the bar, and the next
 * message reuses it.
 */
#include "ui/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace {

constexpr int kMargin = 16;
constexpr int kMaxWidth = 600;

// Shared by all windows; a change affects later messages, not timers already running.
std::chrono::milliseconds defaultDurationSetting = SnackBar::kDuration;

}  // namespace

SnackBar* SnackBar::show(QWidget* anyWidgetInWindow, const QString& text) {
    return show(anyWidgetInWindow, text, defaultDurationSetting);
}

std::chrono::milliseconds SnackBar::defaultDuration() {
    return defaultDurationSetting;
}

void SnackBar::setDefaultDuration(std::chrono::milliseconds duration) {
    defaultDurationSetting = duration;
}

SnackBar* SnackBar::show(QWidget* anyWidgetInWindow, const QString& text,
                         std::chrono::milliseconds duration) {
    if (!anyWidgetInWindow) return nullptr;
    QWidget* window = anyWidgetInWindow->window();
    SnackBar* bar = of(window);
    if (!bar) bar = new SnackBar(window);

    bar->m_label->setText(text);
    // Comes after setText(), since the height depends on the wrapped text.
    bar->place();
    bar->raise();
    bar->QFrame::show();
    // Starting a running timer restarts it, so a replacing message gets its full time.
    bar->m_hideTimer.start(duration);
    return bar;
}

QString SnackBar::currentText(const QWidget* anyWidgetInWindow) {
    const SnackBar* bar = anyWidgetInWindow ? of(anyWidgetInWindow->window()) : nullptr;
    // isVisible() would be false for a bar whose window is not shown yet.
    return bar && !bar->isHidden() ? bar->text() : QString();
}

void SnackBar::dismiss(const QWidget* anyWidgetInWindow) {
    SnackBar* bar = anyWidgetInWindow ? of(anyWidgetInWindow->window()) : nullptr;
    if (!bar) return;
    bar->m_hideTimer.stop();
    bar->hide();
}

QString SnackBar::text() const {
    return m_label->text();
}

SnackBar::SnackBar(QWidget* window) : QFrame(window), m_label(new QLabel(this)) {
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#snackBar { background: #323232; border-radius: 4px; }"
                       "#snackBarText { color: white; }"));

    m_label->setObjectName(QStringLiteral("snackBarText"));
    m_label->setWordWrap(true);
    // Markup in a message is shown literally.
    m_label->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(m_label);

    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
    window->installEventFilter(this);
    // An explicitly hidden child stays hidden when its window is shown.
    hide();
}

// The name must match the one set in the constructor. Searching direct children only keeps a child
// dialog's bar from being taken for its parent window's.
SnackBar* SnackBar::of(const QWidget* window) {
    return window->findChild<SnackBar*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
    return QFrame::eventFilter(watched, event);
}

void SnackBar::place() {
    const QWidget* window = parentWidget();
    // A window 1000 wide gives min(968, 600) = 600 at x = 200; one 400 wide gives 368 at x = 16.
    // Below 32 the width stops at 0.
    const int width = std::clamp(window->width() - 2 * kMargin, 0, kMaxWidth);
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry((window->width() - width) / 2, window->height() - height - kMargin, width, height);
}
