/*
 * Turns a configured name or URL into the API base and the start of the receipt link. fromName
 * checks a custom URL and normalises it once, so that endpoint() and receiptLink() can build on
 * the stored values without checks of their own.
 */
#include "oscu_environment.h"

#include <QHostAddress>

namespace {

const QString kReceiptLinkPath = QStringLiteral("/common/link/etims/receipt/indexEtimsReceiptData?Data=");

bool isLoopbackHost(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

std::optional<OscuEnvironment> OscuEnvironment::fromName(const QString& name, QString* problem) {
    if (name == u"sandbox")
        return OscuEnvironment{QUrl(QStringLiteral("https://etims-api-sbx.kra.go.ke/etims-api/")),
                               QStringLiteral("https://etims-sbx.kra.go.ke") + kReceiptLinkPath};
    if (name == u"production")
        return OscuEnvironment{QUrl(QStringLiteral("https://etims-api.kra.go.ke/etims-api/")),
                               QStringLiteral("https://etims.kra.go.ke") + kReceiptLinkPath};

    QUrl url(name, QUrl::StrictMode);
    const bool https = url.scheme() == u"https";
    const bool http = url.scheme() == u"http";
    if (!url.isValid() || url.host().isEmpty() || (!https && !http) || url.hasQuery() || url.hasFragment()) {
        if (problem)
            *problem =
                QStringLiteral("the environment must be sandbox, production or an http(s) URL: %1").arg(name);
        return std::nullopt;
    }
    if (http && !isLoopbackHost(url.host())) {
        if (problem)
            *problem =
                QStringLiteral("plain http is only allowed for a loopback address; use https: %1").arg(name);
        return std::nullopt;
    }
    // resolved() replaces whatever follows the last slash: with the path /api the endpoint name
    // would take the place of `api`, with /api/ it is added after it.
    if (!url.path().endsWith(u'/')) url.setPath(url.path() + u'/');
    // The receipt link starts at the host, not below the API path, and drops any user name or
    // password, since buyers get to see it.
    QUrl origin = url;
    origin.setPath({});
    return OscuEnvironment{url, origin.toString(QUrl::RemoveUserInfo) + kReceiptLinkPath};
}

QUrl OscuEnvironment::endpoint(const QString& name) const {
    return apiBase.resolved(QUrl(name));
}

bool OscuEnvironment::isLoopback() const {
    return isLoopbackHost(apiBase.host());
}

QString OscuEnvironment::receiptLink(const QString& kraPin, const QString& branchId,
                                     const QString& signature) const {
    return receiptLinkBase + kraPin + branchId + signature;
}
