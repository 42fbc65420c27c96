#pragma once

#include <QNetworkReply>
#include <QString>
#include <QUrl>

// Words for a request that got no answer from the server, and the sentence screens show for it.
namespace TransportFailure {

// Why a request got no answer, in words that fit after "Cannot reach the server at HOST: ", e.g.
// "connection refused". `detail` is the network layer's own text, used only for errors the table
// does not name.
QString reason(QNetworkReply::NetworkError error, const QString& detail);

// Records why the client itself refused the reply's connection (its server's certificate, say),
// in words that fit the same place; reasonFor then gives these words.
void markRefused(QNetworkReply& reply, const QString& reason);
// Why the reply got no answer: the refusal marked on it, or reason() of its error.
QString reasonFor(const QNetworkReply& reply);
// Whether the client refused the reply's connection itself.
bool wasRefused(const QNetworkReply& reply);

// "no connection within 5 seconds" and "no answer within 20 seconds".
QString connectTimeoutReason(int milliseconds);
QString silenceTimeoutReason(int milliseconds);

// "Cannot reach the server at HOST: REASON. Check the connection and try again." HOST is the
// URL's host with its port, when it names one.
QString sentence(const QUrl& url, const QString& reason);

}  // namespace TransportFailure
