/*
 * Shows one of three pages in a screen's body: a spinner, an error text with a Retry button, or
 * the content. The setters and the Loading guards only change state and then call
 * showCurrentPage(), which alone picks the page, so they may be called in any order.
 */
#include "ui/loading_view.h"

#include "ui/busy_spinner.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

LoadingView::Loading::Loading(LoadingView* view) : m_view(view) {
    if (!m_view) return;
    ++m_view->m_guards;
    m_view->showCurrentPage();
}

LoadingView::Loading::~Loading() {
    // The QPointer is null once the view has been destroyed, so a guard that outlives its view
    // touches nothing.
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

    m_errorPage = new QWidget(this);
    auto* errorColumn = new QVBoxLayout(m_errorPage);
    m_errorText = new QLabel(m_errorPage);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    // Markup inside an error message is shown literally instead of being rendered.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_retry = new QPushButton(tr("Retry"), m_errorPage);
    connect(m_retry, &QPushButton::clicked, this, &LoadingView::retryRequested);
    errorColumn->addStretch(1);
    errorColumn->addWidget(m_errorText);
    errorColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch(2);
    addWidget(m_errorPage);
    setErrorNames(QStringLiteral("loadErrorText"), QStringLiteral("loadRetryButton"));

    // Comes last because showCurrentPage() needs the other two pages. The blank widget stands in
    // for null content, which would keep the indicator up.
    setContent(content ? content : new QWidget(this));
}

void LoadingView::setContent(QWidget* content) {
    if (content == m_content) return;
    if (m_content) {
        // removeWidget() only takes the widget out of the stack; deleting it later lets content
        // replace itself from its own slot.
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

void LoadingView::showError(const QString& message) {
    m_errorText->setText(message);
    m_hasError = true;
    showCurrentPage();
}

void LoadingView::clearError() {
    m_hasError = false;
    showCurrentPage();
}

void LoadingView::setErrorNames(const QString& textName, const QString& retryName) {
    m_errorText->setObjectName(textName);
    m_retry->setObjectName(retryName);
}

void LoadingView::showCurrentPage() {
    // Loading hides an error without clearing it, so the error returns when loading ends unless
    // clearError() came first. Content deleted elsewhere makes m_content null and also leaves the
    // indicator showing.
    if (isLoading() || !m_content) {
        setCurrentWidget(m_indicatorPage);
    } else if (m_hasError) {
        setCurrentWidget(m_errorPage);
    } else {
        setCurrentWidget(m_content);
    }
}
