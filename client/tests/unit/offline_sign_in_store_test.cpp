#include "core/services/offline_sign_in_store.h"
#include "core/services/password_verifier.h"
#include "core/store/box.h"
#include "core/store/box_store.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kPassword = QStringLiteral("Duka-Siri 2024!");

// Gives the file as it is on disk, past the box's own reading. A file that cannot be opened gives
// empty bytes, so a check that something is absent proves little unless another check finds
// something present.
QByteArray fileBytes(const Box& box) {
    QFile file(box.path());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The password as text in the encodings a store could plausibly write it.
QList<QByteArray> encodings(const QString& password) {
    // UTF-16 needs the explicit length of two bytes per unit: ASCII letters have a zero byte in
    // each unit, and a plain C string would end at the first one.
    return {password.toUtf8(), password.toLatin1(),
            QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)};
}

template <typename T>
T resultOf(QFuture<T> future) {
    // Blocks without running the event loop, so it suits only futures that finish without events
    // from this thread.
    future.waitForFinished();
    return future.result();
}

}  // namespace

// What a till keeps for offline sign-in, in a real box file: a verifier that accepts only the
// password it was made from, found only by the same business code and e-mail, and no trace of the
// password itself.
class OfflineSignInStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void keepsAVerifierAndNoPassword();
    void findsOnlyTheSameCodeAndEmail_data();
    void findsOnlyTheSameCodeAndEmail();
    void aNewSignInLeavesNoEarlierVerifierAndClearEmptiesTheFile();

private:
    // Builds a sign-in with a mixed-case e-mail, so lookups in another case have something to
    // prove. The user record carries a tokenKey on purpose, as a marker to search for in the file.
    OfflineSignInStore::SavedSignIn signIn(const QByteArray& verifier) const {
        const BackendRecord user = BackendRecord::fromJson(QJsonObject{{"id", "u1"},
                                                                       {"email", "wanjiru@duka.test"},
                                                                       {"name", "Wanjiru"},
                                                                       {"role", "staff"},
                                                                       {"business_id", "b1"},
                                                                       {"tokenKey", "not-for-the-till"}});
        return {"bou-7g3k9", "Wanjiru@Duka.test", verifier, {{"businessId", "b1"}, {"role", "staff"}}, user};
    }

    // Lives as long as the test object, so the folder and its box file outlast a single test;
    // init() therefore empties the box.
    QTemporaryDir m_folder;
    std::unique_ptr<BoxStore> m_store;
    // Points into m_store and must be fetched again whenever the store is replaced.
    Box* m_box = nullptr;
};

void OfflineSignInStoreTest::init() {
    m_store = std::make_unique<BoxStore>(m_folder.path());
    m_box = &m_store->openBox(OfflineSignInStore::kBoxName);
    m_box->clear();
}

void OfflineSignInStoreTest::cleanup() {
    // Dropped before the store, so the pointer does not outlive the box it points to.
    m_box = nullptr;
    m_store.reset();
}

void OfflineSignInStoreTest::keepsAVerifierAndNoPassword() {
    const QByteArray verifier = resultOf(PasswordVerifier::make(kPassword));
    QVERIFY(verifier.startsWith("$argon2id$"));
    // The interactive cost: 64 MiB, two passes.
    QVERIFY2(verifier.contains("$m=65536,t=2,p=1$"), verifier.constData());
    OfflineSignInStore(m_box).save(signIn(verifier));

    const QByteArray bytes = fileBytes(*m_box);
    // Finding the verifier word for word also proves that the file was read, which gives the
    // absence checks below their meaning.
    QVERIFY(bytes.contains(verifier));
    for (const QByteArray& form : encodings(kPassword)) QVERIFY(!bytes.contains(form));
    // Only what the till needs of the user record.
    QVERIFY(!bytes.contains("not-for-the-till"));

    const std::optional<OfflineSignInStore::SavedSignIn> saved =
        OfflineSignInStore(m_box).find("BOU-7G3K9", "wanjiru@duka.test");
    QVERIFY(saved);
    QCOMPARE(saved->user.id(), QStringLiteral("u1"));
    QCOMPARE(saved->user.getString("business_id"), QStringLiteral("b1"));
    QCOMPARE(saved->session.value("role").toString(), QStringLiteral("staff"));
    QVERIFY(resultOf(PasswordVerifier::matches(saved->verifier, kPassword)));
    // Near misses must fail too: one extra blank, then a different case. A malformed verifier must
    // give a plain false, because a stored exception would be rethrown by result().
    QVERIFY(!resultOf(PasswordVerifier::matches(saved->verifier, kPassword + ' ')));
    QVERIFY(!resultOf(PasswordVerifier::matches(saved->verifier, QStringLiteral("duka-siri 2024!"))));
    QVERIFY(!resultOf(PasswordVerifier::matches("$argon2id$broken", kPassword)));
}

void OfflineSignInStoreTest::findsOnlyTheSameCodeAndEmail_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("found");
    QTest::newRow("as typed then") << "bou-7g3k9"
                                   << "Wanjiru@Duka.test" << true;
    QTest::newRow("other case, blanks around") << " BOU-7G3K9 "
                                               << "WANJIRU@duka.TEST " << true;
    QTest::newRow("another code") << "BOU-7G3K8"
                                  << "wanjiru@duka.test" << false;
    QTest::newRow("another e-mail") << "BOU-7G3K9"
                                    << "amina@duka.test" << false;
    // Empty input must not match, even though a sign-in is stored.
    QTest::newRow("empty") << ""
                           << "" << false;
}

void OfflineSignInStoreTest::findsOnlyTheSameCodeAndEmail() {
    QFETCH(QString, code);
    QFETCH(QString, email);
    QFETCH(bool, found);
    // A fixed string will do as verifier, since this test looks up and never checks a password;
    // that spares the costly hash for each row.
    OfflineSignInStore(m_box).save(signIn("$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA"));
    QCOMPARE(OfflineSignInStore(m_box).find(code, email).has_value(), found);
}

void OfflineSignInStoreTest::aNewSignInLeavesNoEarlierVerifierAndClearEmptiesTheFile() {
    OfflineSignInStore store(m_box);
    const QByteArray first = resultOf(PasswordVerifier::make(kPassword));
    const QByteArray second = resultOf(PasswordVerifier::make(kPassword));
    // A fresh salt each time.
    QVERIFY(first != second);
    store.save(signIn(first));
    store.save(signIn(second));
    QVERIFY(!fileBytes(*m_box).contains(first));
    // Guards the line above: with an unreadable file the first verifier would seem gone as well.
    QVERIFY(fileBytes(*m_box).contains(second));

    store.clear();
    QVERIFY(!store.find("BOU-7G3K9", "wanjiru@duka.test"));
    QVERIFY(!fileBytes(*m_box).contains(second));
    // Still nothing after a restart.
    m_store.reset();
    // The old store is released first; otherwise the new one would be built on the same folder
    // while the old one still had it open.
    m_store = std::make_unique<BoxStore>(m_folder.path());
    m_box = &m_store->openBox(OfflineSignInStore::kBoxName);
    QVERIFY(m_box->isEmpty());
}

QTEST_GUILESS_MAIN(OfflineSignInStoreTest)
#include "offline_sign_in_store_test.moc"
