#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QPushButton>

#include <functional>

class BusySpinner;

// A push button for an asynchronous action. While busy it is disabled and shows a small
// progress indicator instead of its label (text() keeps the label).
//
//   m_save->setAction([this]() -> QCoro::Task<> { co_await save(); });   // runs on every click
//   co_await m_save->run([&]() -> QCoro::Task<> { … });                  // one run
//   BusyButton::Busy busy(m_save);                                         // busy for a scope
//
// Busy states nest: the button returns to its earlier enabled state when the last one ends.
class BusyButton : public QPushButton {
    Q_OBJECT

public:
    using Action = std::function<QCoro::Task<>()>;

    // Keeps the button busy from construction to destruction; harmless when the button is gone.
    class Busy {
    public:
        explicit Busy(BusyButton* button);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        QPointer<BusyButton> m_button;
    };

    explicit BusyButton(const QString& text = {}, QWidget* parent = nullptr);

    bool isBusy() const { return m_busyCount > 0; }

    // Busy until `action` completes (or fails: the error then reaches whoever awaits run()).
    // The action is kept alive inside the run, so a lambda's captures stay valid while it runs.
    QCoro::Task<> run(Action action);
    // Runs `action` on every click. A click while busy cannot happen: the button is disabled.
    // Nobody awaits these runs, so the action must handle its own errors.
    void setAction(Action action);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void enterBusy();
    void leaveBusy();
    void placeSpinner();

    BusySpinner* m_spinner;
    Action m_action;
    int m_busyCount = 0;
    bool m_enabledBeforeBusy = true;
    // Where the focus waits while the button is busy, when it had the focus.
    QPointer<QWidget> m_focusParking;
};
