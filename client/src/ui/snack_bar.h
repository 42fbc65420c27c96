#pragma once

#include <QFrame>
#include <QTimer>

#include <chrono>

class QLabel;

// A transient message at the bottom of a window. One per window: a new message replaces the one
// showing. It lets mouse clicks through to what lies beneath it.
//
//   SnackBar::show(this, tr("Item saved"));
class SnackBar : public QFrame {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDuration{4000};

    using QFrame::show;
    // Shows `text` in the window holding `anyWidgetInWindow` for defaultDuration().
    static SnackBar* show(QWidget* anyWidgetInWindow, const QString& text);
    // Shows `text` in the window holding `anyWidgetInWindow` for `duration`.
    static SnackBar* show(QWidget* anyWidgetInWindow, const QString& text,
                          std::chrono::milliseconds duration);
    // How long messages show when no duration is given: kDuration unless set otherwise (tests
    // set a short one so that they need not wait seconds).
    static std::chrono::milliseconds defaultDuration();
    static void setDefaultDuration(std::chrono::milliseconds duration);
    // The message showing in that window (also while the window itself is not shown), or empty
    // text when none is showing.
    static QString currentText(const QWidget* anyWidgetInWindow);
    // Hides the message showing in that window, if any: a screen that opens over the one the
    // message was about, and whose own buttons it would cover.
    static void dismiss(const QWidget* anyWidgetInWindow);

    QString text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SnackBar(QWidget* window);
    static SnackBar* of(const QWidget* window);
    void place();

    QLabel* m_label;
    QTimer m_hideTimer;
};
