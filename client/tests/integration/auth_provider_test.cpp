/*
 * Drives AuthProvider through login, failed login, logout, restart, profile refresh and the
 * sending of queued sales, against a running server process and a faked connectivity source. The
 * first step seeds three businesses and their users through an admin client, and the tests share
 * those records. A test then builds a Device over its own store directory, acts on the session,
 * and compares the getters with the contents of the auth box, the signal count or the captured
 * log. Two tests stop the shared server midway; they must start it again before comparing results,
 * because the tests after them need it.
 */
#include "providers/auth_provider.h"
#include "backend_seed.h"
#include "core/backend/backend_error.h"
#include "core/config/env_file.h"
#include "core/services/pocketbase_service.h"
#include "core/store/box_store.h"
#include "core/store/frame_codec.h"
#include "fake_connectivity.h"
#include "log_capture.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

const QByteArray kOnePixelPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");

// The map holds the server address and nothing else, so a service built from it finds no other
// setting in its configuration.
std::shared_ptr<const EnvFile> configFor(const QString& url) {
    return std::make_shared<const EnvFile>(QMap<QString, QString>{{EnvFile::kPocketBaseUrlKey, url}});
}

// Everything a session holder needs, over a store directory that may outlive it (a restart).
// `beforeSession` sees the service before the session holder is made.
struct Device {
    // Members are initialised in the order they are declared, not the order written here: the
    // store must exist before boxes are opened from it, and connectivity before the service that
    // receives it. The session is made in the body, after beforeSession, so a hook can already
    // observe requests sent by the AuthProvider constructor. With openAuthBox false the session
    // receives a null box.
    Device(const QString& storeDirectory, const QString& url, bool openAuthBox = true,
           const std::function<void(PocketBaseService&)>& beforeSession = {})
        : store(storeDirectory),
          authBox(openAuthBox ? &store.openBox(AuthProvider::kAuthBoxName) : nullptr),
          pendingSales(store.openBox(PocketBaseService::kPendingSalesBox)),
          service(configFor(url), connectivity, &store) {
        // The default argument is an empty std::function, which tests as false; calling it without
        // this check would throw std::bad_function_call.
        if (beforeSession) beforeSession(service);
        session = std::make_unique<AuthProvider>(service, connectivity, authBox);
    }

    // Destruction runs in reverse order: the session goes first, then the service, then
    // connectivity, and the store last. Moving a member here can leave another one holding a
    // dangling reference or pointer.
    BoxStore store;
    // Null when the Device was built with openAuthBox false, so tests that dereference it must use
    // the default.
    Box* authBox;
    Box& pendingSales;
    FakeConnectivity connectivity;
    PocketBaseService service;
    // Held by pointer so that its construction can wait for the constructor body, after the
    // beforeSession hook has run.
    std::unique_ptr<AuthProvider> session;
};

// The keys of the frames in a box's data file, in the order they were written.
QStringList writtenKeys(const Box& box) {
    // Reads the file itself instead of asking the box, so a key written twice appears twice and
    // the order of writing stays visible. A file that cannot be opened gives an empty list, which
    // then fails the caller's comparison.
    QFile file(box.path());
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList keys;
    // The range-for keeps the temporary parse result alive because it binds to its data member
    // directly. Going through a getter that returns a reference would leave the loop reading freed
    // memory.
    for (const Frame& frame : parseFrames(file.readAll()).frames) keys << frame.key.toDisplayString();
    return keys;
}

// Puts keys into the form writtenKeys returns, where a text key carries double quotes: role
// becomes "role", six characters instead of four.
QStringList quoted(const QStringList& keys) {
    QStringList result;
    for (const QString& key : keys) result << '"' + key + '"';
    return result;
}

// Counts what a service's clients send while this lives.
struct Requests {
    // The lambda stores this, so the object must stay where it was built; the QObject member
    // already rules out copying and moving. An entry is the verb, a blank and the path, such as
    // GET /api/collections/businesses/records/ followed by an id.
    explicit Requests(PocketBaseService& service) {
        for (BackendClient* client : {service.pb()})
            QObject::connect(
                client, &BackendClient::requestStarted, &context,
                [this](const QByteArray& verb, const QString& path) { sent << verb + ' ' + path.toUtf8(); });
    }
    // Receiver of the connections. Qt drops them when it is destroyed, so a request sent after
    // this object is gone cannot append to a dead list.
    QObject context;
    QByteArrayList sent;
};

// A queued sale without a branch: the sync of its user reports it by its receipt number and keeps it.
SaleRequest saleWithoutBranch(const QString& businessId, const QString& userId, const QString& receiptNo) {
    // Since such a sale fails and stays queued, one sale can measure several syncs: each attempt
    // adds one failure line with its receipt number, so the count of lines is the count of
    // attempts.
    return SaleRequest({}, businessId, {makeSaleLine("item1", "Soap", 1, 50.0)}, "Cash", std::nullopt, 50.0,
                       receiptNo, QString(), userId);
}

// The closing colon and blank are part of the match. Without them a search for receipt R-1 would
// also count the lines of R-12. The reason that follows in the log is left open.
QString syncFailureLine(const QString& receiptNo) {
    return QStringLiteral("❌ Failed to sync pending sale ") + receiptNo + QStringLiteral(": ");
}

}  // namespace

// Qt Test runs the slots in declared order on one object, with initTestCase first, and runs a test
// once per row of the slot that has its name plus _data. The seeded records are shared, so a test
// that edits a business has to seed its own.
class AuthProviderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void loginFillsTheSessionAndSavesFourteenKeysInOrder();
    void loginWithLogoKeepsItsFileUrl();
    void businessFullReadsTheProfile();
    void loginFailuresSetTheErrorText_data();
    void loginFailuresSetTheErrorText();
    void loginWithServerDownGivesTheBackendError();
    void unreachableBusinessDetailsFallBackToKes_data();
    void unreachableBusinessDetailsFallBackToKes();
    void logoutForgetsTheSessionButKeepsTheCurrency();
    void restartRestoresTheSessionWithoutTheBackend();
    void closedAuthBoxKeepsTheSessionInMemoryOnly();
    void refreshReloadsTheProfileOnly();
    void refreshFinishingAfterLogoutChangesNothing();
    void loginSendsEveryQueuedSaleOfTheBusiness();
    void comingOnlineSendsQueuedSales();

private:
    QString freshStore();
    bool login(AuthProvider& session, const BackendRecord& business, const BackendRecord& user);

    // Declared before m_admin, so the client is destroyed while the server object it talks to
    // still exists.
    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
    // Holds the logo file and the store directories; QTemporaryDir removes the whole tree when the
    // test object goes away.
    QTemporaryDir m_dir;
    // Number of the last store directory handed out, 0 before the first.
    int m_stores = 0;
    BackendRecord m_shop;      // Tanzania, TZS, no logo
    BackendRecord m_owner;     // admin of m_shop
    BackendRecord m_logoShop;  // Kenya, KES, with a logo
    BackendRecord m_logoOwner;
    BackendRecord m_stranger;  // staff of m_logoShop
    BackendRecord m_euroShop;  // Germany, EUR
    BackendRecord m_euroOwner;
};

void AuthProviderTest::initTestCase() {
    QString error;
    // When a check fails here, Qt Test skips all the test functions. The server must be up before
    // the admin signs in, and the admin must be signed in before anything is seeded.
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
    // The login and profile tests compare these values literally, and the expected symbol TSh
    // follows from the TZS given here, so a change here has to be made there too.
    m_shop = seedBusiness(*m_admin, {{"business_name", "Duka la Mama"},
                                     {"category", "pharmacy"},
                                     {"country", "Tanzania"},
                                     {"currency_code", "TZS"},
                                     {"phone", "+255 700 000 111"},
                                     {"address", "Arusha"},
                                     {"email", "mama@duka.test"}});
    m_owner = seedUser(*m_admin, m_shop.id(), {{"name", "Mama Neema"}, {"role", "admin"}});

    const QString logoPath = m_dir.filePath("logo.png");
    QFile logo(logoPath);
    QVERIFY(logo.open(QIODevice::WriteOnly));
    logo.write(kOnePixelPng);
    // The upload below opens the file by its path, so the buffered bytes must be on disk first;
    // close() flushes them.
    logo.close();
    m_logoShop = seedBusiness(*m_admin, {{"country", "Kenya"}, {"currency_code", "KES"}});
    // The record returned by the update replaces the seeded one because it carries the stored file
    // name in its logo field. The logo tests build their expected addresses from that name.
    m_logoShop = mustRun(m_admin->update("businesses", m_logoShop.id(), {}, {FileUpload("logo", logoPath)}));
    m_logoOwner = seedUser(*m_admin, m_logoShop.id(), {{"role", "admin"}});
    // The empty name makes the session show the e-mail instead. No role is passed, and
    // loginWithLogoKeepsItsFileUrl expects this user to be staff.
    m_stranger = seedUser(*m_admin, m_logoShop.id(), {{"name", ""}});
    // Its currency differs from both TZS and the KES fallback, so values left over from this
    // business would show up in the fallback test.
    m_euroShop = seedBusiness(*m_admin,
                              {{"business_name", "Laden"}, {"country", "Germany"}, {"currency_code", "EUR"}});
    m_euroOwner = seedUser(*m_admin, m_euroShop.id(), {{"role", "admin"}});
}

// Builds a new path and creates nothing: the first call ends in store1, the second in store2. A
// test that imitates a restart calls this once and gives the same path to both of its Devices.
QString AuthProviderTest::freshStore() {
    return m_dir.filePath(QStringLiteral("store%1").arg(++m_stores));
}

// Signs in with the password shared by the seeded users. A refused login comes back as false and
// not as an exception, so callers can also check for failure with a plain negation.
bool AuthProviderTest::login(AuthProvider& session, const BackendRecord& business,
                             const BackendRecord& user) {
    return mustRun(session.login(business.getString("unique_code"), user.getString("email"), kSeedPassword));
}

void AuthProviderTest::loginFillsTheSessionAndSavesFourteenKeysInOrder() {
    Device device(freshStore(), m_server.baseUrl());
    AuthProvider& session = *device.session;
    // Attached after the Device is complete, so the count below holds the signals of the login
    // alone.
    QSignalSpy notified(&session, &AuthProvider::changed);
    LogCapture log;

    // Differs from the stored code by outer blanks and lower case. The lookup has to accept it,
    // while businessCode() and the box keep the text exactly as typed.
    const QString typedCode = "  " + m_shop.getString("unique_code").toLower() + " ";
    QVERIFY(mustRun(session.login(typedCode, m_owner.getString("email"), kSeedPassword)));

    QCOMPARE(session.businessCode(), typedCode);
    QCOMPARE(session.businessId(), m_shop.id());
    QCOMPARE(session.userId(), m_owner.id());
    QCOMPARE(session.role(), QStringLiteral("admin"));
    QCOMPARE(session.businessCategory(), QStringLiteral("pharmacy"));
    QCOMPARE(session.currencyCode(), QStringLiteral("TZS"));
    QCOMPARE(session.currencySymbol(), QStringLiteral("TSh"));
    QCOMPARE(session.businessCountry(), QStringLiteral("Tanzania"));
    QCOMPARE(session.userName(), QStringLiteral("Mama Neema"));
    QCOMPARE(session.businessName(), QStringLiteral("Duka la Mama"));
    QCOMPARE(session.businessPhone(), QStringLiteral("+255 700 000 111"));
    QCOMPARE(session.businessAddress(), QStringLiteral("Arusha"));
    QCOMPARE(session.businessEmail(), QStringLiteral("mama@duka.test"));
    QCOMPARE(session.businessLogoUrl(), std::nullopt);
    QCOMPARE(session.userEmail(), m_owner.getString("email"));
    QVERIFY(!session.isLoading());
    QCOMPARE(session.errorMessage(), std::nullopt);
    QCOMPARE(session.formatPrice(1234.5), QStringLiteral("1,234.50 TSh"));
    QCOMPARE(notified.count(), 2);  // as the login starts and as it ends

    // Exactly the fourteen keys, each written once in the fixed order; a missing logo is a null.
    const Box& box = *device.authBox;
    // Order matters in this list: it is compared with storedKeys() and with the order of frames in
    // the file, so a new stored key has to be added at its right place, and the counts of 14
    // raised.
    const QStringList keysInOrder{"businessCode",     "businessId",      "userId",         "role",
                                  "businessCategory", "currencyCode",    "currencySymbol", "businessName",
                                  "businessPhone",    "businessAddress", "businessEmail",  "businessLogoUrl",
                                  "businessCountry",  "userName"};
    QCOMPARE(AuthProvider::storedKeys(), keysInOrder);
    // This catches what the length check below cannot: if one key were written twice, the file
    // would hold fifteen frames while the box still had 14 keys.
    QCOMPARE(writtenKeys(box), quoted(keysInOrder));
    QCOMPARE(box.length(), 14);
    // The session reports the missing logo as nullopt, but the box holds a real null value; the
    // containsKey check makes sure that the key was stored and not skipped.
    QCOMPARE(box.get("businessLogoUrl").typeId(), int(QMetaType::Nullptr));
    QVERIFY(box.containsKey("businessLogoUrl"));
    QCOMPARE(box.get("businessCode"), QVariant(typedCode));
    QCOMPARE(box.get("currencySymbol"), QVariant("TSh"));
    QCOMPARE(box.get("userName"), QVariant("Mama Neema"));

    const QStringList loginLines = log.linesStartingWith("✅ Login successful: ");
    QCOMPARE(loginLines.size(), 1);
    for (const QString& value :
         {m_shop.id(), m_owner.id(), QStringLiteral("admin"), QStringLiteral("pharmacy")})
        QVERIFY2(loginLines.first().contains(value), qPrintable(loginLines.first()));
    // The capture began before the login, so this covers every line logged by it, not just the
    // success line.
    for (const QString& line : log.lines()) QVERIFY2(!line.contains(kSeedPassword), qPrintable(line));
}

void AuthProviderTest::loginWithLogoKeepsItsFileUrl() {
    Device device(freshStore(), m_server.baseUrl());
    QVERIFY(login(*device.session, m_logoShop, m_logoOwner));
    // The address is made of the server, the collection, the record id and the stored file name,
    // so it is only known after the upload in initTestCase.
    const QString expected =
        m_server.baseUrl() + "/api/files/businesses/" + m_logoShop.id() + "/" + m_logoShop.getString("logo");
    QCOMPARE(device.session->businessLogoUrl(), expected);
    QCOMPARE(device.authBox->get("businessLogoUrl"), QVariant(expected));
    QCOMPARE(device.session->currencySymbol(), QStringLiteral("KSh"));
    // No name on the user record: the e-mail stands in.
    QVERIFY(login(*device.session, m_logoShop, m_stranger));
    // This login followed the first one without a logout, so the name and role of the earlier user
    // must have been replaced, not merely filled in where empty.
    QCOMPARE(device.session->userName(), m_stranger.getString("email"));
    QCOMPARE(device.session->role(), QStringLiteral("staff"));
}

void AuthProviderTest::businessFullReadsTheProfile() {
    Device device(freshStore(), m_server.baseUrl());
    // Each business is read by one of its own people.
    QVERIFY(login(*device.session, m_shop, m_owner));
    const QVariantMap plain = mustRun(device.service.getBusinessFull(m_shop.id())).toVariantMap();
    // The comparison covers the whole map, so an extra key fails as well as a missing one, and a
    // business without a logo must still carry logo_url as a null. The outer parentheses keep the
    // macro from splitting its arguments at the commas inside the braces.
    QCOMPARE(plain, (QVariantMap{{"id", m_shop.id()},
                                 {"business_name", "Duka la Mama"},
                                 {"phone", "+255 700 000 111"},
                                 {"address", "Arusha"},
                                 {"email", "mama@duka.test"},
                                 {"country", "Tanzania"},
                                 {"currency_code", "TZS"},
                                 {"logo_url", QVariant::fromValue(nullptr)}}));

    QVERIFY(login(*device.session, m_logoShop, m_stranger));
    const BusinessDetails withLogo = mustRun(device.service.getBusinessFull(m_logoShop.id()));
    QCOMPARE(withLogo.logoUrl, m_admin->fileUrl(m_logoShop, m_logoShop.getString("logo")).toString());
    // No phone was given when this business was seeded. QString treats null and empty as equal, so
    // either one passes.
    QCOMPARE(withLogo.phone, QString());

    // The id is 15 characters long, like a real one, but matches no record. runTask hands back the
    // error for inspection, which is why it is used here instead of mustRun.
    const auto missing = runTask(device.service.getBusinessFull("nosuchbusiness1"));
    QVERIFY(missing.errorAs<BackendError>());
    QCOMPARE(missing.errorAs<BackendError>()->status(), 404);
}

void AuthProviderTest::loginFailuresSetTheErrorText_data() {
    // The words shop, owner and stranger in the rows are replaced by seeded values in the test
    // body; other entries, such as NOPE-123, reach the login unchanged.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    // The e-mail and password are right here, so the failure can only come from the code.
    QTest::newRow("unknown code") << "NOPE-123"
                                  << "owner" << kSeedPassword << "Invalid business code";
    QTest::newRow("wrong password") << "shop"
                                    << "owner"
                                    << "not-the-password"
                                    << "Invalid email or password";
    QTest::newRow("unknown e-mail") << "shop"
                                    << "nobody@zano.test" << kSeedPassword << "Invalid email or password";
    // Code, e-mail and password are each correct, but the user belongs to m_logoShop. The result
    // is the same text as for an unknown code.
    QTest::newRow("user of another business") << "shop"
                                              << "stranger" << kSeedPassword << "Invalid business code";
}

void AuthProviderTest::loginFailuresSetTheErrorText() {
    QFETCH(QString, code);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    if (code == "shop") code = m_shop.getString("unique_code");
    if (email == "owner") email = m_owner.getString("email");
    if (email == "stranger") email = m_stranger.getString("email");

    Device device(freshStore(), m_server.baseUrl());
    QSignalSpy notified(device.session.get(), &AuthProvider::changed);
    QVERIFY(!mustRun(device.session->login(code, email, password)));
    QCOMPARE(device.session->errorMessage(), expected);
    QVERIFY(!device.session->isLoading());
    // A failed login must leave no trace: no business in memory and no key in the box, otherwise a
    // restart would restore half a session.
    QCOMPARE(device.session->businessId(), std::nullopt);
    QCOMPARE(device.authBox->length(), 0);
    // A failure signals as often as a success: once at the start, when loading begins, and once at
    // the end.
    QCOMPARE(notified.count(), 2);

    // The next attempt starts without the old error.
    QVERIFY(login(*device.session, m_shop, m_owner));
    QCOMPARE(device.session->errorMessage(), std::nullopt);
}

void AuthProviderTest::loginWithServerDownGivesTheBackendError() {
    Device device(freshStore(), ZanoServerProcess::unreachableUrl());
    QVERIFY(!login(*device.session, m_shop, m_owner));
    // Only the start of the text is compared, up to the colon before the port. The arrow assumes
    // that a message is set; an empty optional here would be undefined behaviour.
    QVERIFY2(device.session->errorMessage()->startsWith("Cannot reach the server at 127.0.0.1:"),
             qPrintable(*device.session->errorMessage()));
    QVERIFY(!device.session->isLoading());
}

// The business's record cannot be read during login: the server goes away as that request starts.
void AuthProviderTest::unreachableBusinessDetailsFallBackToKes_data() {
    // Names the business that used the store before this login: none, the same one, or another
    // one. The other two columns hold the symbol and name the session must show after its details
    // could not be read.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("expectedSymbol");
    QTest::addColumn<QString>("expectedName");
    QTest::newRow("nothing known before") << ""
                                          << "KSh"
                                          << "";
    QTest::newRow("same business known before") << "same"
                                                << "TSh"
                                                << "Duka la Mama";
    QTest::newRow("another business known before") << "other"
                                                   << "KSh"
                                                   << "";
}

void AuthProviderTest::unreachableBusinessDetailsFallBackToKes() {
    QFETCH(QString, before);
    QFETCH(QString, expectedSymbol);
    QFETCH(QString, expectedName);
    const QString storeDirectory = freshStore();
    {
        // The inner scope closes this Device before the next one opens the same directory, as in a
        // restart. With an empty before value nobody signs in, and the box stays empty.
        Device earlier(storeDirectory, m_server.baseUrl());
        if (before == "same") QVERIFY(login(*earlier.session, m_shop, m_owner));
        if (before == "other") QVERIFY(login(*earlier.session, m_euroShop, m_euroOwner));
    }

    Device device(storeDirectory, m_server.baseUrl());
    const QString businessPath = "/api/collections/businesses/records/" + m_shop.id();
    // The sign-in reads the business first (its code); the details are the second read.
    int reads = 0;
    // The session is the context object, so the connection ends with it. The lambda refers to
    // locals of this test and must not run after the test returns.
    QObject::connect(device.service.pb(), &BackendClient::requestStarted, device.session.get(),
                     [&](const QByteArray& verb, const QString& path) {
                         // The counter stands last in the condition, so only reads of exactly this
                         // record raise it. The first read makes it 1 and passes; the second makes
                         // it 2 and stops the server just as the details are requested.
                         if (verb == "GET" && path == businessPath && ++reads == 2) m_server.stop();
                     });
    LogCapture log;
    // The result is kept and not checked yet. A failing QVERIFY returns from the function at once,
    // which would leave the shared server stopped for the tests that follow.
    const bool loggedIn = login(*device.session, m_shop, m_owner);
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));

    QVERIFY(loggedIn);
    QCOMPARE(log.countStartingWith("Failed to load currency info: Cannot reach the server at "), 1);
    QCOMPARE(device.session->businessId(), m_shop.id());
    QCOMPARE(device.session->currencySymbol(), expectedSymbol);
    QCOMPARE(device.session->formatPrice(1234.5), "1,234.50 " + expectedSymbol);
    // An unset name and an empty one both count as no name here.
    QCOMPARE(device.session->businessName().value_or(QString()), expectedName);
    // After an earlier login to the same business these values come from the store, so the
    // fallback to KES applies to the other two rows only. In the row with the German business, EUR
    // and Germany must not survive.
    if (before != "same") {
        QCOMPARE(device.session->currencyCode(), QStringLiteral("KES"));
        QCOMPARE(device.session->businessCountry(), std::nullopt);
        QCOMPARE(device.session->businessLogoUrl(), std::nullopt);
    }
    QCOMPARE(device.authBox->get("currencySymbol"), QVariant(expectedSymbol));
    // The save writes the full set of fourteen keys even though the details never arrived.
    QCOMPARE(device.authBox->length(), 14);
}

void AuthProviderTest::logoutForgetsTheSessionButKeepsTheCurrency() {
    Device device(freshStore(), m_server.baseUrl());
    QVERIFY(login(*device.session, m_logoShop, m_logoOwner));
    // Created after the login, so the single signal expected below belongs to the logout.
    QSignalSpy notified(device.session.get(), &AuthProvider::changed);
    device.session->logout();

    AuthProvider& session = *device.session;
    for (const std::optional<QString>& field :
         {session.businessCode(), session.businessId(), session.userId(), session.role(),
          session.businessCategory(), session.userName(), session.businessName(), session.businessPhone(),
          session.businessAddress(), session.businessEmail(), session.businessLogoUrl(),
          session.businessCountry(), session.userEmail(), session.errorMessage()})
        QCOMPARE(field, std::nullopt);
    // The currency survives in memory only: the box is checked to be empty just below, currency
    // keys included.
    QCOMPARE(session.currencyCode(), QStringLiteral("KES"));
    QCOMPARE(session.formatPrice(99), QStringLiteral("99.00 KSh"));
    QCOMPARE(device.authBox->length(), 0);
    QVERIFY(!device.service.isLoggedIn());
    QCOMPARE(notified.count(), 1);
}

void AuthProviderTest::restartRestoresTheSessionWithoutTheBackend() {
    const QString storeDirectory = freshStore();
    QStringList before;
    {
        Device device(storeDirectory, m_server.baseUrl());
        QVERIFY(login(*device.session, m_logoShop, m_logoOwner));
        const AuthProvider& s = *device.session;
        // Each getter is dereferenced, so all fourteen must hold a value. That requires the
        // business with a logo; for m_shop the logo address is nullopt and reading it would be
        // undefined behaviour.
        before = QStringList{
            *s.businessCode(),     *s.businessId(),      *s.userId(),         *s.role(),
            *s.businessCategory(), *s.currencyCode(),    *s.currencySymbol(), *s.businessName(),
            *s.businessPhone(),    *s.businessAddress(), *s.businessEmail(),  *s.businessLogoUrl(),
            *s.businessCountry(),  *s.userName()};
    }

    // With the server down before the second Device exists, the restored values can only come from
    // the store directory.
    m_server.stop();
    // Declared before the restarted Device so that it outlives it; the hook fills it while that
    // Device is being constructed.
    std::unique_ptr<Requests> requests;
    Device restarted(storeDirectory, m_server.baseUrl(), true,
                     [&](PocketBaseService& service) { requests = std::make_unique<Requests>(service); });
    const AuthProvider& s = *restarted.session;
    const QStringList after{
        *s.businessCode(),     *s.businessId(),      *s.userId(),         *s.role(),
        *s.businessCategory(), *s.currencyCode(),    *s.currencySymbol(), *s.businessName(),
        *s.businessPhone(),    *s.businessAddress(), *s.businessEmail(),  *s.businessLogoUrl(),
        *s.businessCountry(),  *s.userName()};
    // Runs events that are already queued, so a request that the restore had merely scheduled
    // would still be recorded before the list is checked.
    QCoreApplication::processEvents();
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));

    QCOMPARE(after, before);
    QVERIFY(requests->sent.isEmpty());
    // Tokens live in memory only.
    QCOMPARE(s.userEmail(), std::nullopt);
    QVERIFY(!restarted.service.isLoggedIn());
}

void AuthProviderTest::closedAuthBoxKeepsTheSessionInMemoryOnly() {
    const QString storeDirectory = freshStore();
    {
        Device device(storeDirectory, m_server.baseUrl());
        QVERIFY(login(*device.session, m_shop, m_owner));
    }
    // Must exist before the Device, because the line it looks for is logged while the session is
    // being constructed.
    LogCapture log;
    Device device(storeDirectory, m_server.baseUrl(), /*openAuthBox=*/false);
    QCOMPARE(log.countStartingWith("AuthProvider: auth box not open; skipping loadUserFromStorage"), 1);
    QVERIFY(!device.session->_hasAuthBox());
    QCOMPARE(device.session->businessId(), std::nullopt);

    // A different business from the stored one is used, so the last check can tell whether this
    // login or the logout after it touched the box.
    QVERIFY(login(*device.session, m_logoShop, m_logoOwner));
    QCOMPARE(device.session->businessId(), m_logoShop.id());
    device.session->logout();

    // The box was left alone: it still holds the earlier session.
    Box& box = device.store.openBox(AuthProvider::kAuthBoxName);
    QCOMPARE(box.get("businessId"), QVariant(m_shop.id()));
}

void AuthProviderTest::refreshReloadsTheProfileOnly() {
    // The test edits this record, so it seeds its own business and leaves the shared ones as they
    // are.
    const BackendRecord business = seedBusiness(
        *m_admin,
        {{"business_name", "Old name"}, {"phone", "0700"}, {"country", "Uganda"}, {"currency_code", "UGX"}});
    const BackendRecord owner = seedUser(*m_admin, business.id(), {{"role", "admin"}});
    Device device(freshStore(), m_server.baseUrl());
    QVERIFY(login(*device.session, business, owner));
    QCOMPARE(device.session->formatPrice(10), QStringLiteral("10.00 USh"));

    // Country and currency change along with the profile, which lets the checks below show that
    // the refresh ignores them: the price stays at 10.00 USh although the server now says KES.
    mustRun(m_admin->update("businesses", business.id(),
                            {{"business_name", "New name"},
                             {"phone", ""},
                             {"address", "Kampala Road"},
                             {"country", "Kenya"},
                             {"currency_code", "KES"}}));
    QSignalSpy notified(device.session.get(), &AuthProvider::changed);
    mustRun(device.session->refreshBusinessDetails());

    QCOMPARE(notified.count(), 1);
    QCOMPARE(device.session->businessName(), QStringLiteral("New name"));
    // A phone cleared on the server becomes an empty text, not an unset value.
    QCOMPARE(device.session->businessPhone(), QString(""));
    QCOMPARE(device.session->businessAddress(), QStringLiteral("Kampala Road"));
    QCOMPARE(device.authBox->get("businessName"), QVariant("New name"));
    QCOMPARE(device.authBox->get("businessAddress"), QVariant("Kampala Road"));
    // Country and currency are not refreshed.
    QCOMPARE(device.session->businessCountry(), QStringLiteral("Uganda"));
    QCOMPARE(device.session->formatPrice(10), QStringLiteral("10.00 USh"));
    QCOMPARE(device.authBox->get("currencyCode"), QVariant("UGX"));

    // Signed out, there is nothing to refresh.
    device.session->logout();
    // The logout has just emitted changed itself, so the count must be reset before the refresh is
    // measured.
    notified.clear();
    mustRun(device.session->refreshBusinessDetails());
    QCOMPARE(notified.count(), 0);
    QCOMPARE(device.session->businessName(), std::nullopt);
}

void AuthProviderTest::refreshFinishingAfterLogoutChangesNothing() {
    Device device(freshStore(), m_server.baseUrl());
    QVERIFY(login(*device.session, m_shop, m_owner));
    // A QCoro task starts running when it is called and stops at its first real wait, so the
    // refresh is under way before the logout on the next line.
    auto refresh = device.session->refreshBusinessDetails();  // waits for the server now
    device.session->logout();
    // The task is moved because it cannot be copied. Running it to its end lets the late answer
    // arrive after the session was cleared.
    mustRun(std::move(refresh));
    QCOMPARE(device.session->businessName(), std::nullopt);
    // If the late answer were saved, the box would hold profile keys without a signed-in user, and
    // the next start would read them.
    QCOMPARE(device.authBox->length(), 0);
}

void AuthProviderTest::loginSendsEveryQueuedSaleOfTheBusiness() {
    Device device(freshStore(), m_server.baseUrl());
    const QString mine = uniqueTag("RCPT-mine-");
    const QString others = uniqueTag("RCPT-other-");
    // Both sales are queued while nobody is signed in. The second carries a user id that was never
    // seeded, so it can be tried only if the sync goes by business and not by user.
    mustRun(device.service.queueSale(saleWithoutBranch(m_shop.id(), m_owner.id(), mine)));
    mustRun(device.service.queueSale(saleWithoutBranch(m_shop.id(), "someoneelse", others)));

    LogCapture log;
    QVERIFY(login(*device.session, m_shop, m_owner));
    // The login waited for the sync: this user's sale and the other user's were both tried.
    QCOMPARE(log.countStartingWith(syncFailureLine(mine)), 1);
    QCOMPARE(log.countStartingWith(syncFailureLine(others)), 1);
    // Failed sales are not dropped, so both are still waiting.
    QCOMPARE(device.pendingSales.length(), 2);
}

void AuthProviderTest::comingOnlineSendsQueuedSales() {
    Device device(freshStore(), m_server.baseUrl());
    const QString receipt = uniqueTag("RCPT-net-");
    LogCapture log;

    // Signed out: a change of connectivity sends nothing.
    mustRun(device.service.queueSale(saleWithoutBranch(m_shop.id(), m_owner.id(), receipt)));
    device.connectivity.setOffline();
    device.connectivity.setOnline();
    // That nothing happens cannot be polled for, so a fixed wait gives an unwanted sync time to
    // appear in the log.
    QTest::qWait(300);
    QCOMPARE(log.countStartingWith(syncFailureLine(receipt)), 0);

    QVERIFY(login(*device.session, m_shop, m_owner));
    // This first attempt comes from the login itself; the later counts build on it, 2 after coming
    // online and 3 after the change of connection.
    QCOMPARE(log.countStartingWith(syncFailureLine(receipt)), 1);

    // Going offline sends nothing; coming back online does, once per change.
    device.connectivity.setOffline();
    QTest::qWait(300);
    QCOMPARE(log.countStartingWith(syncFailureLine(receipt)), 1);
    device.connectivity.setOnline();
    // The sync runs in the background after the change, so the count is polled for up to ten
    // seconds instead of being read once.
    QTRY_COMPARE_WITH_TIMEOUT(log.countStartingWith(syncFailureLine(receipt)), 2, 10000);

    // A repeated equal state is dropped; another kind of connection is a change.
    device.connectivity.setOnline();
    QTest::qWait(300);
    QCOMPARE(log.countStartingWith(syncFailureLine(receipt)), 2);
    // Still online, but the set of connections differs from the last one, which is enough to start
    // another sync.
    device.connectivity.set({ConnectionKind::Wifi, ConnectionKind::Mobile});
    QTRY_COMPARE_WITH_TIMEOUT(log.countStartingWith(syncFailureLine(receipt)), 3, 10000);
}

// Gives the tests a QCoreApplication, whose event loop the network calls need, without any GUI.
// The moc file must be included below because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(AuthProviderTest)
#include "auth_provider_test.moc"
