/*
 * Builds an upload as one multipart form, the record's JSON first and then the files. The returned
 * object owns the open QFile objects the parts read from, so it must live until the request has
 * been sent.
 */
#include "core/backend/multipart_body.h"

#include "core/errors/app_exception.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpPart>
#include <QJsonDocument>
#include <QMimeDatabase>

namespace {

QByteArray quotedHeaderValue(const QString& text) {
    return '"' + text.toUtf8() + '"';
}

}  // namespace

QString uploadFileName(const QString& filePath) {
    QString name = QFileInfo(filePath).fileName();
    // A quote would end the quoted name in the header early: a"b.png is sent as a%22b.png.
    name.replace(u'"', QStringLiteral("%22"));
    name.replace(u'\\', u'_');
    name.replace(u'\r', u'_');
    name.replace(u'\n', u'_');
    return name;
}

std::unique_ptr<QHttpMultiPart> buildMultipartBody(const QJsonObject& body, const QList<FileUpload>& files) {
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);

    QHttpPart payload;
    payload.setHeader(QNetworkRequest::ContentDispositionHeader,
                      QByteArray("form-data; name=\"@jsonPayload\""));
    payload.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    payload.setBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
    multipart->append(payload);

    for (const FileUpload& upload : files) {
        // Given its parent before it is opened: if that fails, the throw destroys the multipart,
        // and with it this file and those before it.
        auto* file = new QFile(upload.filePath, multipart.get());
        if (!file->open(QIODevice::ReadOnly))
            throw AppException(
                QStringLiteral("Cannot read the file %1: %2").arg(upload.filePath, file->errorString()));
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArray("form-data; name=") + quotedHeaderValue(upload.field) +
                           "; filename=" + quotedHeaderValue(uploadFileName(upload.filePath)));
        part.setHeader(QNetworkRequest::ContentTypeHeader,
                       QMimeDatabase().mimeTypeForFile(upload.filePath).name().toUtf8());
        // The part only points to the device and does not own it, so the file has to stay open.
        part.setBodyDevice(file);
        multipart->append(part);
    }
    return multipart;
}
