#include "app/offline_banner.h"

#include "providers/auth_provider.h"

OfflineBanner::OfflineBanner(AuthProvider& auth, QWidget* parent) : QLabel(parent), m_auth(auth) {
    setObjectName(QStringLiteral("offlineBanner"));
    setText(tr("Offline — sales are saved on this till and sent when the server answers"));
    // Two lines at most on a bar of a usual width, more on a narrow window.
    setWordWrap(true);
    setMinimumWidth(300);
    setMaximumWidth(460);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAlignment(Qt::AlignCenter);
    // Dark text on amber: it reads on the blue bars and does not look like a button.
    setStyleSheet(
        QStringLiteral("QLabel { background: #FFE082; color: #3E2723; border-radius: 4px; "
                       "padding: 2px 8px; font-weight: 600; }"));
    setAccessibleName(text());
    connect(&m_auth, &AuthProvider::changed, this, &OfflineBanner::follow);
    follow();
}

void OfflineBanner::follow() {
    setVisible(m_auth.isOffline());
}
