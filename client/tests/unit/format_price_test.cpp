/*
 * Checks how a price becomes text: the number pattern, the currency symbol chosen for a business,
 * and the two joined for the current session. The first two are static functions of AuthProvider,
 * fed straight from data tables. The session tests put values into an "auth" box of a temporary
 * BoxStore and only then build a provider on that box, so they cover a session restored from
 * storage. The service gets an unreachable URL, so no server is needed.
 */
#include "core/config/env_file.h"
#include "core/services/pocketbase_service.h"
#include "core/store/box_store.h"
#include "fake_connectivity.h"
#include "providers/auth_provider.h"
#include "zano_server_process.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// QVariant stands for "text or none" in data rows: an invalid QVariant is none.
std::optional<QString> textOrNone(const QVariant& value) {
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Default-constructed and therefore invalid, which textOrNone() turns into nullopt; QVariant("")
// is valid and arrives as an empty text instead.
const QVariant kNone;

}  // namespace

// Qt Test runs each private slot as a test and pairs it with the slot of the same name plus
// "_data", which fills its rows. Rename both together, or QFETCH finds no data.
class FormatPriceTest : public QObject {
    Q_OBJECT

private slots:
    void currencySymbolOfABusiness_data() {
        QTest::addColumn<QVariant>("country");
        QTest::addColumn<QVariant>("currencyCode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Kenya") << QVariant("Kenya") << QVariant("KES") << "KSh";
        QTest::newRow("country symbol wins over the code") << QVariant("Germany") << QVariant("USD") << "€";
        QTest::newRow("country without code") << QVariant("Canada") << kNone << "C$";
        QTest::newRow("dollar country with its own code") << QVariant("Argentina") << QVariant("ARS") << "$";
        // A plain "$" from the country gives way to the code, so EUR yields "€" here, while
        // Germany with USD above keeps its own symbol.
        QTest::newRow("dollar country, code of another symbol")
            << QVariant("Argentina") << QVariant("EUR") << "€";
        QTest::newRow("dollar country, USD") << QVariant("Ecuador") << QVariant("USD") << "$";
        QTest::newRow("United States") << QVariant("United States") << QVariant("USD") << "$";
        QTest::newRow("unknown country, USD") << QVariant("Atlantis") << QVariant("USD") << "$";
        QTest::newRow("unknown country, EUR") << QVariant("Atlantis") << QVariant("EUR") << "€";
        // Both routes end at "KSh": KES yields it without a country too, as the "no country, KES"
        // row shows.
        QTest::newRow("country in the wrong case") << QVariant("kenya") << QVariant("KES") << "KSh";
        QTest::newRow("unknown country, no code") << QVariant("Atlantis") << kNone << "KSh";
        QTest::newRow("no country, KES") << kNone << QVariant("KES") << "KSh";
        QTest::newRow("empty country, KES") << QVariant("") << QVariant("KES") << "KSh";
        QTest::newRow("no country, shared code takes the first row") << kNone << QVariant("XOF") << "CFA";
        QTest::newRow("no country, no code") << kNone << kNone << "KSh";
        QTest::newRow("no country, empty code") << kNone << QVariant("") << "KSh";
        // An unrecognised code is returned unchanged; "KSh" is the fallback only when the code is
        // missing or empty.
        QTest::newRow("code no row has is shown as is") << kNone << QVariant("XYZ") << "XYZ";
        QTest::newRow("unknown country, unknown code") << QVariant("Atlantis") << QVariant("BTC") << "BTC";
    }
    void currencySymbolOfABusiness() {
        QFETCH(QVariant, country);
        QFETCH(QVariant, currencyCode);
        QFETCH(QString, expected);
        QCOMPARE(AuthProvider::_getCurrencySymbolFromBusiness(textOrNone(country), textOrNone(currencyCode)),
                 expected);
    }

    void amountPattern_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("expected");
        QTest::newRow("thousands") << 1234.5 << "1,234.50";
        QTest::newRow("zero") << 0.0 << "0.00";
        QTest::newRow("negative whole") << -5.0 << "-5.00";
        QTest::newRow("negative thousands") << -1234.567 << "-1,234.57";
        QTest::newRow("below one") << 0.5 << "0.50";
        QTest::newRow("millions") << 1234567.891 << "1,234,567.89";
        QTest::newRow("trillion") << 1e12 << "1,000,000,000,000.00";
        // 0.994 and 0.996 lie on either side of half a cent, so no row depends on how a tie is
        // rounded.
        QTest::newRow("rounds down") << 0.994 << "0.99";
        QTest::newRow("rounds up") << 0.996 << "1.00";
        // Rounding has to come before grouping: 999999.999 becomes 1000000.00, which has one more
        // digit and needs a second comma.
        QTest::newRow("rounding adds a group") << 999999.999 << "1,000,000.00";
        // The sign follows the rounded value: -0.004 becomes zero and loses its minus, -0.005001
        // becomes -0.01 and keeps it.
        QTest::newRow("negative that rounds to zero") << -0.004 << "0.00";
        QTest::newRow("negative that rounds away from zero") << -0.005001 << "-0.01";
    }
    void amountPattern() {
        QFETCH(double, amount);
        QFETCH(QString, expected);
        QCOMPARE(AuthProvider::formatAmount(amount), expected);
    }

    // The symbol comes from the session: its symbol, else its currency code, else "KES".
    void priceCarriesTheSessionCurrency_data() {
        QTest::addColumn<QVariant>("currencySymbol");
        QTest::addColumn<QVariant>("currencyCode");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("expected");
        QTest::newRow("symbol") << QVariant("KSh") << QVariant("KES") << 1234.5 << "1,234.50 KSh";
        QTest::newRow("symbol, zero") << QVariant("KSh") << QVariant("KES") << 0.0 << "0.00 KSh";
        QTest::newRow("symbol, negative") << QVariant("KSh") << QVariant("KES") << -5.0 << "-5.00 KSh";
        QTest::newRow("symbol of another currency")
            << QVariant("€") << QVariant("EUR") << 99.999 << "100.00 €";
        QTest::newRow("no symbol: the code") << kNone << QVariant("EUR") << 1234.5 << "1,234.50 EUR";
        QTest::newRow("neither: KES") << kNone << kNone << 7.0 << "7.00 KES";
    }
    void priceCarriesTheSessionCurrency() {
        QFETCH(QVariant, currencySymbol);
        QFETCH(QVariant, currencyCode);
        QFETCH(double, amount);
        QFETCH(QString, expected);

        // A new directory per row keeps stored values from reaching the next one. Declared first,
        // it is destroyed last, after the store and provider built on it.
        QTemporaryDir storeHome;
        BoxStore store(storeHome.path());
        Box& authBox = store.openBox(QStringLiteral("auth"));
        // An invalid variant leaves its key unwritten, which is how a row describes a session
        // lacking that value.
        if (currencySymbol.isValid()) authBox.put(QStringLiteral("currencySymbol"), currencySymbol);
        if (currencyCode.isValid()) authBox.put(QStringLiteral("currencyCode"), currencyCode);

        FakeConnectivity connectivity;
        PocketBaseService service(offlineConfig(), connectivity, &store);
        AuthProvider session(service, connectivity, &authBox);
        QCOMPARE(session.formatPrice(amount), expected);
    }

    // Logging out drops the business id but must leave the currency, so a price formatted
    // afterwards still ends in "TSh" instead of the fallback "KES".
    void logoutKeepsTheCurrencyForPrices() {
        QTemporaryDir storeHome;
        BoxStore store(storeHome.path());
        Box& authBox = store.openBox(QStringLiteral("auth"));
        authBox.put(QStringLiteral("businessId"), QStringLiteral("b1"));
        authBox.put(QStringLiteral("currencyCode"), QStringLiteral("TZS"));
        authBox.put(QStringLiteral("currencySymbol"), QStringLiteral("TSh"));

        FakeConnectivity connectivity;
        PocketBaseService service(offlineConfig(), connectivity, &store);
        AuthProvider session(service, connectivity, &authBox);
        session.logout();
        QCOMPARE(session.businessId(), std::nullopt);
        QCOMPARE(session.formatPrice(2500), QStringLiteral("2,500.00 TSh"));
    }

private:
    static std::shared_ptr<const EnvFile> offlineConfig() {
        return std::make_shared<const EnvFile>(
            QMap<QString, QString>{{EnvFile::kPocketBaseUrlKey, ZanoServerProcess::unreachableUrl()}});
    }
};

// The .moc include below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(FormatPriceTest)
#include "format_price_test.moc"
