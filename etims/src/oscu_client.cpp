/*
 * Sends JSON POSTs to the control unit and turns each outcome into an OscuAnswer. The public calls
 * differ in endpoint, body and whether credentials go along; post() builds the request, waits for
 * the reply and leaves its reading to OscuAnswer::fromHttp. They are coroutines and take their
 * arguments by value, since a reference could dangle while the reply is awaited.
 */
#include "oscu_client.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace {

// Leaves the deletion to the event loop: the coroutine may resume from within the reply's own
// finished signal, where a direct delete would destroy an object Qt is still using.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

QByteArray compact(const QJsonObject& body) {
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray initialisationBody(const QString& kraPin, const QString& branchId, const QString& deviceSerial) {
    return compact(QJsonObject{{"tin", kraPin}, {"bhfId", branchId}, {"dvcSrlNo", deviceSerial}});
}

QByteArray invoiceLookupBody(const OscuCredentials& credentials, qint64 invoiceNo) {
    return compact(
        QJsonObject{{"tin", credentials.kraPin}, {"bhfId", credentials.branchId}, {"invcNo", invoiceNo}});
}

}  // namespace

OscuClient::OscuClient(OscuEnvironment environment, int timeoutMs, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)), m_timeoutMs(timeoutMs) {}

QCoro::Task<OscuAnswer> OscuClient::initialise(QString kraPin, QString branchId, QString deviceSerial) {
    co_return co_await post(QStringLiteral("selectInitOsdcInfo"), nullptr,
                            initialisationBody(kraPin, branchId, deviceSerial));
}

QCoro::Task<OscuAnswer> OscuClient::saveSales(OscuCredentials credentials, QByteArray requestBody) {
    // The pointer stays valid because the credentials live in this coroutine's frame, which
    // outlasts the awaited post().
    co_return co_await post(QStringLiteral("saveTrnsSalesOsdc"), &credentials, requestBody);
}

QCoro::Task<OscuAnswer> OscuClient::selectInvoice(OscuCredentials credentials, qint64 invoiceNo) {
    co_return co_await post(QStringLiteral("selectInvoiceDetails"), &credentials,
                            invoiceLookupBody(credentials, invoiceNo));
}

QCoro::Task<OscuAnswer> OscuClient::post(QString endpoint, const OscuCredentials* credentials,
                                         QByteArray body) {
    QNetworkRequest request(m_environment.endpoint(endpoint));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setRawHeader("Accept", "application/json");
    if (credentials) {
        request.setRawHeader("tin", credentials->kraPin.toUtf8());
        request.setRawHeader("bhfId", credentials->branchId.toUtf8());
        request.setRawHeader("cmcKey", credentials->communicationKey.toUtf8());
    }
    // Zero or a negative value sets no time limit here.
    if (m_timeoutMs > 0) request.setTransferTimeout(m_timeoutMs);
    // Never follow a redirect: the headers carry the key.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(m_network.post(request, body));
    co_await reply.get();

    // The attribute is unset when no HTTP response came, as on a refused connection, and then
    // reads as 0. With a status the body is read even if Qt reports an error, because a 4xx or 5xx
    // answer can still carry a result code.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) co_return OscuAnswer::none(endpoint + QStringLiteral(": ") + reply->errorString());
    co_return OscuAnswer::fromHttp(status, reply->readAll());
}
