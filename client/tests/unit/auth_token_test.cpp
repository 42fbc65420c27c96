#include "core/backend/auth_token.h"

#include <QtTest>

namespace {

QString part(const QByteArray& json) {
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString token(const QByteArray& payload) {
    return part(R"({"alg":"HS256","typ":"JWT"})") + u'.' + part(payload) + QStringLiteral(".c2lnbmF0dXJl");
}

constexpr qint64 kNow = 1800000000;

}  // namespace

class AuthTokenTest : public QObject {
    Q_OBJECT

private slots:
    void readsExpiry_data();
    void readsExpiry();
    void validOnlyBeforeExpiry();
};

void AuthTokenTest::readsExpiry_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<qint64>("expected");  // -1: none

    QTest::newRow("admin token") << token(R"({"id":"x","type":"admin","exp":1800000100})")
                                 << qint64(1800000100);
    QTest::newRow("payload needing padding")
        << token(R"({"exp":1800000100,"id":"ab"})") << qint64(1800000100);
    QTest::newRow("base64url characters")
        << token(R"({"exp":1800000100,"n":"??>>~~"})") << qint64(1800000100);
    QTest::newRow("fractional exp") << token(R"({"exp":1800000100.9})") << qint64(1800000100);
    QTest::newRow("absurd exp clamped") << token(R"({"exp":1e300})") << qint64(9000000000000000000);
    QTest::newRow("no exp") << token(R"({"id":"x"})") << qint64(-1);
    QTest::newRow("exp as text") << token(R"({"exp":"1800000100"})") << qint64(-1);
    QTest::newRow("payload not JSON") << token("not json") << qint64(-1);
    QTest::newRow("two parts") << part(R"({"alg":"HS256"})") + u'.' + part(R"({"exp":1800000100})")
                               << qint64(-1);
    QTest::newRow("four parts") << token(R"({"exp":1800000100})") + QStringLiteral(".x") << qint64(-1);
    QTest::newRow("invalid base64") << QStringLiteral("a.*&^%.c") << qint64(-1);
    QTest::newRow("empty") << QString() << qint64(-1);
}

void AuthTokenTest::readsExpiry() {
    QFETCH(QString, token);
    QFETCH(qint64, expected);
    const std::optional<qint64> expiry = AuthToken::expiry(token);
    QCOMPARE(expiry.value_or(-1), expected);
}

void AuthTokenTest::validOnlyBeforeExpiry() {
    const QString t = token(R"({"exp":1800000000})");
    QVERIFY(AuthToken::isValid(t, kNow - 1));
    QVERIFY(!AuthToken::isValid(t, kNow));
    QVERIFY(!AuthToken::isValid(t, kNow + 1));
    QVERIFY(!AuthToken::isValid(QString(), kNow));
    const QString in2100 = token(R"({"exp":4102444800})");
    const QString in2000 = token(R"({"exp":946684800})");
    QVERIFY(AuthToken::isValid(in2100));
    QVERIFY(!AuthToken::isValid(in2000));
}

QTEST_GUILESS_MAIN(AuthTokenTest)
#include "auth_token_test.moc"
