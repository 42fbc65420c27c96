// The application's backend over https. A certificate that a trusted authority signed is accepted;
// one nobody vouches for is refused unless .env pins it by its SHA-256 fingerprint; a pin refuses
// every other certificate, a trusted one too, before anything is sent. A refusal is an error in
// words. The certificates are made for this run by a test authority, which the test trusts the way
// the system's certificate store would.

#include "backend_seed.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_error.h"
#include "core/config/env_file.h"
#include "core/services/pocketbase_service.h"
#include "fake_connectivity.h"
#include "task_runner.h"
#include "test_certificates.h"
#include "zano_server_process.h"

#include <QSslConfiguration>
#include <QtTest>

namespace {

std::shared_ptr<const EnvFile> configFor(const QString& url, const QString& pin) {
    QMap<QString, QString> values{{EnvFile::kPocketBaseUrlKey, url}};
    if (!pin.isEmpty()) values.insert(CertificatePin::kSetting, pin);
    return std::make_shared<const EnvFile>(values);
}

QString notPinned(const QString& presented) {
    return "its certificate (SHA-256 " + presented + ") is not the one POCKETBASE_CERT_SHA256 names";
}

}  // namespace

class ServerTlsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void certificateIsCheckedAsEnvSays_data();
    void certificateIsCheckedAsEnvSays();
    void pinSettingThatCannotBeHonouredIsAnError_data();
    void pinSettingThatCannotBeHonouredIsAnError();
    void refusedCertificateGetsNothingSent();
    void liveChangesFollowThePin();

private:
    QString urlOf(const QString& server) const {
        return server == "signed" ? m_signed.baseUrl() : m_selfSigned.baseUrl();
    }

    TestCertificates m_certificates;
    ZanoServerProcess m_signed;      // a certificate from the trusted test authority
    ZanoServerProcess m_selfSigned;  // a certificate nobody signed
    QString m_signedFingerprint;
    QString m_selfSignedFingerprint;
    FakeConnectivity m_connectivity;
};

void ServerTlsTest::initTestCase() {
    QString error;
    QVERIFY2(m_certificates.make(&error), qPrintable(error));
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificates(m_certificates.caFile());
    QSslConfiguration::setDefaultConfiguration(trusting);

    m_signed.useTls(m_certificates.serverCert(), m_certificates.serverKey());
    m_selfSigned.useTls(m_certificates.selfSignedCert(), m_certificates.selfSignedKey());
    QVERIFY2(m_signed.start(&error), qPrintable(error));
    QVERIFY2(m_selfSigned.start(&error), qPrintable(error));
    QVERIFY(m_signed.baseUrl().startsWith("https://"));
    m_signedFingerprint = TestCertificates::sha256Fingerprint(m_certificates.serverCert());
    m_selfSignedFingerprint = TestCertificates::sha256Fingerprint(m_certificates.selfSignedCert());
    QCOMPARE(m_selfSignedFingerprint.size(), 95);
}

void ServerTlsTest::certificateIsCheckedAsEnvSays_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("refusal");  // empty: accepted
    // Fingerprints are named by which certificate they belong to, filled in below.
    QTest::newRow("authority-signed, no pin") << "signed"
                                              << ""
                                              << "";
    QTest::newRow("self-signed, no pin") << "self"
                                         << ""
                                         << "its certificate is not trusted (";
    QTest::newRow("self-signed, pinned") << "self"
                                         << "self"
                                         << "";
    QTest::newRow("self-signed, pinned in lower case without colons") << "self"
                                                                      << "self-plain"
                                                                      << "";
    QTest::newRow("self-signed, another pinned") << "self"
                                                 << "signed"
                                                 << "not pinned";
    QTest::newRow("authority-signed, another pinned") << "signed"
                                                      << "self"
                                                      << "not pinned";
}

// A sign-in, the first thing the application sends, through the .env settings. The account is made
// up: a server that answers refuses it, which shows the certificate passed.
void ServerTlsTest::certificateIsCheckedAsEnvSays() {
    QFETCH(QString, server);
    QFETCH(QString, pin);
    QFETCH(QString, refusal);
    QString pinText = pin == "signed" ? m_signedFingerprint
                      : pin.isEmpty() ? QString()
                                      : m_selfSignedFingerprint;
    if (pin == "self-plain") pinText = pinText.remove(u':').toLower();
    if (refusal == "not pinned")
        refusal = notPinned(server == "signed" ? m_signedFingerprint : m_selfSignedFingerprint);

    PocketBaseService service(configFor(urlOf(server), pinText), m_connectivity, nullptr);
    const auto signedIn = runTask(service.login("TLS-00000", "nobody@zano.test", "not-the-password"));
    if (refusal.isEmpty()) {
        QCOMPARE(signedIn.errorText(), QStringLiteral("Invalid email or password"));
        return;
    }
    const auto error = signedIn.errorAs<BackendError>();
    QVERIFY2(error, qPrintable(signedIn.errorText()));
    QCOMPARE(error->status(), 0);
    QVERIFY(!error->isAbort());
    QVERIFY2(error->reason().startsWith(refusal), qPrintable(error->reason()));
    const QUrl url(urlOf(server));
    QVERIFY2(signedIn.errorText().startsWith(
                 "Cannot reach the server at 127.0.0.1:" + QString::number(url.port()) + ": " + refusal),
             qPrintable(signedIn.errorText()));
}

void ServerTlsTest::pinSettingThatCannotBeHonouredIsAnError_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("says");
    QTest::newRow("too short") << "https"
                               << "AB:CD:EF"
                               << "POCKETBASE_CERT_SHA256 in .env is not a SHA-256 fingerprint";
    QTest::newRow("not hexadecimal") << "https" << QString(64, u'x')
                                     << "POCKETBASE_CERT_SHA256 in .env is not a SHA-256 fingerprint";
    QTest::newRow("plain http") << "http"
                                << "self"
                                << "POCKETBASE_CERT_SHA256 in .env pins the server's certificate, but "
                                   "POCKETBASE_URL (http://";
}

// Never a silent fallback: a pin that is malformed, or an address that would go without TLS,
// stops every request with the reason.
void ServerTlsTest::pinSettingThatCannotBeHonouredIsAnError() {
    QFETCH(QString, url);
    QFETCH(QString, pin);
    QFETCH(QString, says);
    QString address = m_selfSigned.baseUrl();
    if (url == "http") address.replace("https://", "http://");
    PocketBaseService service(configFor(address, pin == "self" ? m_selfSignedFingerprint : pin),
                              m_connectivity, nullptr);
    const auto signedIn = runTask(service.login("TLS-00000", "nobody@zano.test", "not-the-password"));
    QVERIFY(!signedIn.ok());
    QVERIFY2(signedIn.errorText().startsWith(says), qPrintable(signedIn.errorText()));
}

// A certificate that passes Qt's own checks but is not the pinned one: the request is stopped
// right after the handshake, so the write never reaches the server.
void ServerTlsTest::refusedCertificateGetsNothingSent() {
    BackendClient trusted(m_signed.baseUrl());
    mustRun(trusted.adminAuthWithPassword(ZanoServerProcess::kAdminEmail, ZanoServerProcess::kAdminPassword));
    BackendClient pinnedElsewhere(m_signed.baseUrl());
    pinnedElsewhere.setCertificatePin(CertificatePin::parse(m_selfSignedFingerprint));
    pinnedElsewhere.saveAuth(trusted.token(), trusted.authRecord());

    const QString name = "never-" + QString::number(QDateTime::currentMSecsSinceEpoch());
    const auto created = runTask(pinnedElsewhere.create("suppliers", {{"supplier_name", name}}));
    const auto error = created.errorAs<BackendError>();
    QVERIFY2(error, qPrintable(created.errorText()));
    QCOMPARE(error->reason(), notPinned(m_signedFingerprint));
    const auto found =
        runTask(trusted.getList("suppliers", ListOptions(1, 1, "supplier_name = \"" + name + '"')));
    QVERIFY2(found.ok(), qPrintable(found.errorText()));
    QCOMPARE(found.value->totalItems, 0);
}

void ServerTlsTest::liveChangesFollowThePin() {
    BackendClient pinned(m_selfSigned.baseUrl());
    pinned.setCertificatePin(CertificatePin::parse(m_selfSignedFingerprint));
    mustRun(pinned.adminAuthWithPassword(ZanoServerProcess::kAdminEmail, ZanoServerProcess::kAdminPassword));
    QStringList names;
    const auto id = runTask(pinned.subscribe("suppliers", "*", {}, [&names](const RealtimeEvent& event) {
        names << event.action + ':' + event.record.getString("supplier_name");
    }));
    QVERIFY2(id.ok(), qPrintable(id.errorText()));
    mustRun(pinned.create("suppliers", {{"supplier_name", "Live over TLS"}}));
    QTRY_COMPARE(names, QStringList{"create:Live over TLS"});
    mustRun(pinned.unsubscribe(*id.value));

    // The event stream of a client pinned to another certificate never opens, and says why.
    BackendClient pinnedElsewhere(m_selfSigned.baseUrl());
    pinnedElsewhere.setCertificatePin(CertificatePin::parse(m_signedFingerprint));
    pinnedElsewhere.saveAuth(pinned.token(), pinned.authRecord());
    const auto refused =
        runTask(pinnedElsewhere.subscribe("suppliers", "*", {}, [](const RealtimeEvent&) {}));
    const auto error = refused.errorAs<BackendError>();
    QVERIFY2(error, qPrintable(refused.errorText()));
    QCOMPARE(error->reason(), notPinned(m_selfSignedFingerprint));
}

QTEST_GUILESS_MAIN(ServerTlsTest)
#include "server_tls_test.moc"
