#pragma once

#include <QPointer>
#include <QStackedWidget>

class BusySpinner;
class QLabel;
class QPushButton;

// A screen's body that a centred progress indicator replaces while it loads, and an error with a
// "Retry" button replaces when the load failed: a failed read must not look like an empty one.
//
//   m_body = new LoadingView(content, this);
//   connect(m_body, &LoadingView::retryRequested, this, &MyScreen::load);
//   LoadingView::Loading loading(m_body);   // indicator until the scope ends
//   const auto read = co_await attempt(load());
//   if (read) m_body->clearError(); else m_body->showError(tr("Failed to load: ") + read.errorText());
class LoadingView : public QStackedWidget {
    Q_OBJECT

public:
    // Shows the indicator for its lifetime; harmless when the view is gone. Guards nest: the
    // content returns when the last one ends.
    class Loading {
    public:
        explicit Loading(LoadingView* view);
        ~Loading();
        Loading(const Loading&) = delete;
        Loading& operator=(const Loading&) = delete;

    private:
        QPointer<LoadingView> m_view;
    };

    explicit LoadingView(QWidget* content = nullptr, QWidget* parent = nullptr);

    // Replaces (and deletes) the previous content.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // Loading while set here or while any Loading guard lives.
    void setLoading(bool loading);
    bool isLoading() const { return m_loading || m_guards > 0; }

    // The message and a "Retry" button in place of the content, until clearError(); the progress
    // indicator still shows while loading.
    void showError(const QString& message);
    void clearError();
    bool hasError() const { return m_hasError; }
    // The object names of the error's text and button: "loadErrorText" and "loadRetryButton"
    // unless set.
    void setErrorNames(const QString& textName, const QString& retryName);

Q_SIGNALS:
    void retryRequested();

private:
    void showCurrentPage();

    QWidget* m_indicatorPage;
    QWidget* m_errorPage;
    QLabel* m_errorText;
    QPushButton* m_retry;
    bool m_hasError = false;
    QPointer<QWidget> m_content;
    bool m_loading = false;
    int m_guards = 0;
};
