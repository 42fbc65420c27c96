#pragma once

#include <QPointer>
#include <QStackedWidget>

class BusySpinner;

// A screen's body that a centred progress indicator replaces while it loads.
//
//   m_body = new LoadingView(content, this);
//   LoadingView::Loading loading(m_body);   // indicator until the scope ends
//   co_await load();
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

private:
    void showCurrentPage();

    QWidget* m_indicatorPage;
    QPointer<QWidget> m_content;
    bool m_loading = false;
    int m_guards = 0;
};
