#include "ui/busy_button.h"

#include "ui/busy_spinner.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

BusyButton::Busy::Busy(BusyButton* button) : m_button(button) {
    if (m_button) m_button->enterBusy();
}

BusyButton::Busy::~Busy() {
    if (m_button) m_button->leaveBusy();
}

BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), m_spinner(new BusySpinner(16, this)) {
    m_spinner->setObjectName(QStringLiteral("busyIndicator"));
    m_spinner->hide();
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_action) run(m_action);
    });
}

QCoro::Task<> BusyButton::run(Action action) {
    if (!action) co_return;
    Busy busy(this);
    co_await action();
}

void BusyButton::setAction(Action action) {
    m_action = std::move(action);
}

void BusyButton::enterBusy() {
    if (m_busyCount++ > 0) return;
    // Only the button's own state: isEnabled() is also false while an ancestor is disabled.
    m_enabledBeforeBusy = !testAttribute(Qt::WA_ForceDisabled);
    // Disabling a focused widget hands the focus to the next one in the chain, which may be a
    // switch or a delete button that the next key press would work. The focus waits on the
    // parent instead and comes back when the button is done.
    m_focusParking = hasFocus() ? parentWidget() : nullptr;
    if (m_focusParking) m_focusParking->setFocus(Qt::OtherFocusReason);
    setEnabled(false);
    // A busy button is disabled: its disabled text colour keeps the indicator readable on any style.
    m_spinner->setColor(palette().color(QPalette::Disabled, QPalette::ButtonText));
    placeSpinner();
    m_spinner->show();
    update();
}

void BusyButton::leaveBusy() {
    if (m_busyCount == 0 || --m_busyCount > 0) return;
    m_spinner->hide();
    setEnabled(m_enabledBeforeBusy);
    if (m_focusParking && m_focusParking->hasFocus() && isEnabled()) setFocus(Qt::OtherFocusReason);
    m_focusParking = nullptr;
    update();
}

void BusyButton::paintEvent(QPaintEvent* event) {
    if (!isBusy()) {
        QPushButton::paintEvent(event);
        return;
    }
    // The frame without label or icon; the spinner child draws the rest.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);
}

void BusyButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    placeSpinner();
}

void BusyButton::placeSpinner() {
    const int side = std::clamp(height() - 12, 10, 18);
    m_spinner->setDiameter(side);
    m_spinner->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
}
