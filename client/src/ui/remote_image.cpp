/*
 * Loads a picture into a label from the web, a file or a Qt resource, keeping the unscaled image
 * so that a new height can be rendered from it. setSource() first drops a running request, then
 * reads the image in place or starts a request whose finished handler carries on later. Both paths
 * end in showImage() and loaded(), or in showNothing() and failed(); an empty source just clears,
 * with no signal.
 */
#include "ui/remote_image.h"

#include <QEvent>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <cmath>

namespace {

bool isWebAddress(const QString& source) {
    return source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The file or resource path QImageReader understands.
QString localPath(const QString& source) {
    // "qrc:/icons/a.png" becomes ":/icons/a.png".
    if (source.startsWith(QLatin1String("qrc:"), Qt::CaseInsensitive))
        return QLatin1Char(':') + QUrl(source).path();
    if (source.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) return QUrl(source).toLocalFile();
    return source;
}

}  // namespace

RemoteImage::RemoteImage(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("remoteImage"));
    setAlignment(Qt::AlignCenter);
    showNothing();
}

void RemoteImage::setTargetHeight(int height) {
    if (height == m_targetHeight) return;
    m_targetHeight = height;
    if (m_hasImage) showScaled();
}

void RemoteImage::setSource(const QString& source) {
    abandonReply();
    m_source = source;
    if (source.isEmpty()) {
        showNothing();
        return;
    }
    if (isWebAddress(source)) {
        loadFromWeb(QUrl(source));
        return;
    }
    QImageReader reader(localPath(source));
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        showNothing();
        // Emitted before setSource() returns, so connect to the signals first.
        Q_EMIT failed();
        return;
    }
    showImage(image);
}

void RemoteImage::loadFromWeb(const QUrl& url) {
    if (!m_network) m_network = new QNetworkAccessManager(this);
    QNetworkReply* reply = m_network->get(QNetworkRequest(url));
    // The reply goes with this label, even when the manager lives elsewhere.
    reply->setParent(this);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply != m_reply) return;
        m_reply = nullptr;
        const QImage image =
            reply->error() == QNetworkReply::NoError ? QImage::fromData(reply->readAll()) : QImage();
        if (image.isNull()) {
            showNothing();
            Q_EMIT failed();
            return;
        }
        showImage(image);
    });
}

void RemoteImage::showImage(const QImage& image) {
    m_image = image;
    m_hasImage = true;
    showScaled();
    // Without a parent, show() would open a separate window; event() applies the visibility once
    // there is one.
    if (parentWidget()) show();
    Q_EMIT loaded();
}

void RemoteImage::showScaled() {
    const qreal ratio = devicePixelRatioF();
    // A height of 40 at a ratio of 1.5 gives 60 pixels, drawn 40 high.
    QPixmap pixmap = QPixmap::fromImage(m_image.scaledToHeight(
        static_cast<int>(std::lround(m_targetHeight * ratio)), Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    setPixmap(pixmap);
}

void RemoteImage::showNothing() {
    clear();
    m_image = QImage();
    m_hasImage = false;
    if (parentWidget()) hide();
}

void RemoteImage::abandonReply() {
    if (!m_reply) return;
    QNetworkReply* reply = m_reply;
    // Cleared before abort(), which emits finished at once: the handler then sees a reply that is
    // not current and only deletes it, without failed().
    m_reply = nullptr;
    reply->abort();
}

bool RemoteImage::event(QEvent* event) {
    // Placed into a layout after construction: keep the hidden-while-empty rule in the new parent.
    if (event->type() == QEvent::ParentChange && parentWidget()) setVisible(m_hasImage);
    return QLabel::event(event);
}
