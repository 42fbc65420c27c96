#include "core/backend/transport_failure.h"
#include "core/backend/backend_error.h"
#include "core/backend/request_watchdog.h"
#include "core/errors/error_text.h"

#include <QNetworkReply>
#include <QtTest>

namespace {

// A reply that only does what a test makes it do: it emits the signals the test emits and
// finishes when aborted.
class ScriptedReply : public QNetworkReply {
public:
    ScriptedReply() { open(QIODevice::ReadOnly); }
    void abort() override {
        ++aborts;
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        setFinished(true);
        Q_EMIT finished();
    }
    void finishNormally() {
        setFinished(true);
        Q_EMIT finished();
    }
    int aborts = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

}  // namespace

class TransportFailureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reasons_data();
    void reasons();
    void timeoutReasons();
    void sentenceNamesTheHost_data();
    void sentenceNamesTheHost();
    void onlyFailuresWithoutAnswerBecomeSentences();
    void watchdog_data();
    void watchdog();
};

void TransportFailureTest::reasons_data() {
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("expected");

    QTest::newRow("refused") << QNetworkReply::ConnectionRefusedError << "Connection refused"
                             << "connection refused";
    QTest::newRow("closed") << QNetworkReply::RemoteHostClosedError << "Remote host closed the connection"
                            << "the connection was closed before an answer arrived";
    QTest::newRow("host not found") << QNetworkReply::HostNotFoundError << "Host shop.invalid not found"
                                    << "host not found";
    QTest::newRow("socket timeout") << QNetworkReply::TimeoutError << "Socket operation timed out"
                                    << "the connection timed out";
    QTest::newRow("cancelled") << QNetworkReply::OperationCanceledError << "Operation canceled"
                               << "the request was cancelled";
    QTest::newRow("tls") << QNetworkReply::SslHandshakeFailedError << "SSL handshake failed"
                         << "the secure connection could not be set up";
    QTest::newRow("network down") << QNetworkReply::TemporaryNetworkFailureError
                                  << "Network access is disabled."
                                  << "the network is not available";
    QTest::newRow("proxy refused") << QNetworkReply::ProxyConnectionRefusedError << "x"
                                   << "the proxy refused the connection";
    QTest::newRow("wrong scheme") << QNetworkReply::ProtocolUnknownError << "Protocol \"ftp\" is unknown"
                                  << "the address does not start with http:// or https://";
    QTest::newRow("unlisted error keeps the detail")
        << QNetworkReply::UnknownNetworkError << "Network unreachable"
        << "a network error occurred (Network unreachable)";
    QTest::newRow("unlisted error without detail") << QNetworkReply::UnknownNetworkError << ""
                                                   << "a network error occurred";
}

void TransportFailureTest::reasons() {
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QString, detail);
    QFETCH(QString, expected);
    QCOMPARE(TransportFailure::reason(error, detail), expected);
}

void TransportFailureTest::timeoutReasons() {
    QCOMPARE(TransportFailure::connectTimeoutReason(5000), "no connection within 5 seconds");
    QCOMPARE(TransportFailure::silenceTimeoutReason(20000), "no answer within 20 seconds");
    QCOMPARE(TransportFailure::silenceTimeoutReason(1000), "no answer within 1 second");
    QCOMPARE(TransportFailure::silenceTimeoutReason(300), "no answer within 0.3 seconds");
    QCOMPARE(TransportFailure::connectTimeoutReason(2500), "no connection within 2.5 seconds");
}

void TransportFailureTest::sentenceNamesTheHost_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::newRow("address with port") << "http://127.0.0.1:8090/api/collections/items/records?filter=x"
                                       << "127.0.0.1:8090";
    QTest::newRow("name without port") << "https://pos.duka.test/api/health"
                                       << "pos.duka.test";
    QTest::newRow("IPv6") << "http://[::1]:8090/api/x"
                          << "[::1]:8090";
    QTest::newRow("user info left out") << "http://someone:secret@pos.duka.test:443/x"
                                        << "pos.duka.test:443";
}

void TransportFailureTest::sentenceNamesTheHost() {
    QFETCH(QString, url);
    QFETCH(QString, host);
    QCOMPARE(
        TransportFailure::sentence(QUrl(url), "connection refused"),
        "Cannot reach the server at " + host + ": connection refused. Check the connection and try again.");
}

void TransportFailureTest::onlyFailuresWithoutAnswerBecomeSentences() {
    const QString url =
        "http://127.0.0.1:8090/api/collections/items/records?filter=business_id%20%3D%20%22x%22";
    const BackendError unreachable = BackendError::noAnswer(url, "connection refused", "Connection refused");
    QCOMPARE(
        unreachable.toString(),
        "Cannot reach the server at 127.0.0.1:8090: connection refused. Check the connection and try again.");
    QCOMPARE(errorText(std::make_exception_ptr(unreachable)), unreachable.toString());
    QCOMPARE(QString::fromUtf8(unreachable.what()), unreachable.toString());
    QCOMPARE(unreachable.status(), 0);
    QCOMPARE(unreachable.reason(), "connection refused");
    QCOMPARE(unreachable.cause(), "Connection refused");

    // An answer that could not be used says so in words; the log's form keeps the whole request.
    const BackendError answered(url, 200, {}, false, "The answer is not a JSON object.");
    QCOMPARE(answered.toString(), "The server's answer could not be read: The answer is not a JSON object.");
    QVERIFY2(
        answered.detail().startsWith("ClientException: {url: " + url + ", isAbort: false, statusCode: 200"),
        qPrintable(answered.detail()));
}

void TransportFailureTest::watchdog_data() {
    QTest::addColumn<int>("connectMs");
    QTest::addColumn<int>("silenceMs");
    QTest::addColumn<QStringList>("script");  // steps: connecting, sent, progress, wait:<ms>, finish
    QTest::addColumn<QString>("expected");    // "connect", "silence" or "none"

    QTest::newRow("connection hangs") << 100 << 5000 << QStringList{"connecting", "wait:600"} << "connect";
    QTest::newRow("connected, then no answer")
        << 100 << 400 << QStringList{"connecting", "sent", "wait:1000"} << "silence";
    QTest::newRow("progress keeps a slow transfer alive")
        << 100 << 1000 << QStringList{"connecting", "sent",     "wait:400", "progress",
                                      "wait:400",   "progress", "wait:400", "finish"}
        << "none";
    QTest::newRow("reused connection skips the connect limit")
        << 100 << 5000 << QStringList{"wait:600", "finish"} << "none";
    QTest::newRow("no limits") << 0 << 0 << QStringList{"connecting", "wait:300", "finish"} << "none";
    QTest::newRow("stream: only the connection is timed")
        << 100 << 0 << QStringList{"connecting", "sent", "wait:600", "finish"} << "none";
}

void TransportFailureTest::watchdog() {
    QFETCH(int, connectMs);
    QFETCH(int, silenceMs);
    QFETCH(QStringList, script);
    QFETCH(QString, expected);

    ScriptedReply reply;
    const auto* watchdog = new RequestWatchdog(&reply, RequestLimits{connectMs, silenceMs});
    for (const QString& step : script) {
        if (reply.isFinished()) break;
        if (step == "connecting") Q_EMIT reply.socketStartedConnecting();
        if (step == "sent") Q_EMIT reply.requestSent();
        if (step == "progress") Q_EMIT reply.downloadProgress(10, -1);
        if (step == "finish") reply.finishNormally();
        if (step.startsWith("wait:")) QTest::qWait(step.mid(5).toInt());
    }
    const std::optional<RequestWatchdog::Expiry> expiry = watchdog->expired();
    const QString got = !expiry                                       ? "none"
                        : *expiry == RequestWatchdog::Expiry::Connect ? "connect"
                                                                      : "silence";
    QCOMPARE(got, expected);
    QCOMPARE(reply.aborts, expected == "none" ? 0 : 1);
}

QTEST_GUILESS_MAIN(TransportFailureTest)
#include "transport_failure_test.moc"
