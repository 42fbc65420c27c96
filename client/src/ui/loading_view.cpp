#include "ui/loading_view.h"

#include "ui/busy_spinner.h"

#include <QVBoxLayout>

LoadingView::Loading::Loading(LoadingView* view) : m_view(view) {
    if (!m_view) return;
    ++m_view->m_guards;
    m_view->showCurrentPage();
}

LoadingView::Loading::~Loading() {
    if (!m_view) return;
    --m_view->m_guards;
    m_view->showCurrentPage();
}

LoadingView::LoadingView(QWidget* content, QWidget* parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("loadingView"));

    m_indicatorPage = new QWidget(this);
    auto* layout = new QVBoxLayout(m_indicatorPage);
    auto* spinner = new BusySpinner(36, m_indicatorPage);
    spinner->setObjectName(QStringLiteral("loadingIndicator"));
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    addWidget(m_indicatorPage);

    setContent(content ? content : new QWidget(this));
}

void LoadingView::setContent(QWidget* content) {
    if (content == m_content) return;
    if (m_content) {
        removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (m_content) addWidget(m_content);
    showCurrentPage();
}

void LoadingView::setLoading(bool loading) {
    m_loading = loading;
    showCurrentPage();
}

void LoadingView::showCurrentPage() {
    if (isLoading() || !m_content) {
        setCurrentWidget(m_indicatorPage);
    } else {
        setCurrentWidget(m_content);
    }
}
