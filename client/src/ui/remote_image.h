#pragma once

#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

// An image from a web address (http/https), a local file (a path or a file: URL) or a Qt
// resource (":/…" or "qrc:/…"), scaled to a given height with its aspect ratio kept. Until an
// image has loaded, and whenever one fails to load, it is empty and hidden, so a layout leaves
// no room for it. Local files and resources load at once; web images when the answer arrives.
//
// Object name: "remoteImage".
class RemoteImage : public QLabel {
    Q_OBJECT

public:
    explicit RemoteImage(QWidget* parent = nullptr);

    // Height of the shown image in device-independent pixels.
    void setTargetHeight(int height);
    int targetHeight() const { return m_targetHeight; }

    // Used for web images; by default the image makes its own.
    void setNetworkAccessManager(QNetworkAccessManager* manager) { m_network = manager; }

    // Starts loading; an empty source clears the image. A load still running is abandoned.
    void setSource(const QString& source);
    QString source() const { return m_source; }

    bool hasImage() const { return m_hasImage; }

Q_SIGNALS:
    void loaded();
    void failed();

protected:
    bool event(QEvent* event) override;

private:
    void loadFromWeb(const QUrl& url);
    void showImage(const QImage& image);
    void showScaled();
    void showNothing();
    void abandonReply();

    QString m_source;
    QImage m_image;  // as loaded, before scaling
    int m_targetHeight = 40;
    bool m_hasImage = false;
    QPointer<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_reply;
};
