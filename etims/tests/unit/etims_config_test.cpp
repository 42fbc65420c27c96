/*
 * Tests the submitter's configuration: saving and loading it, the access rights of its file and
 * the problems it reports. Most tests begin with the accepted business from valid() and change
 * only what they are about, so a reported problem can be traced to that change. The file tests
 * work in a temporary directory of their own. The last test also checks how an endpoint address is
 * built.
 */
#include "etims_config.h"
#include "oscu_environment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The branch is not set here, so it keeps its default, which the test for shared control units
// expects to read as 00.
BusinessConfig valid() {
    BusinessConfig business;
    business.businessId = "business0000001";
    business.kraPin = "P051234567A";
    business.deviceSerial = "SN-1";
    business.environment = "sandbox";
    return business;
}

// The mask leaves only the permission bits and drops the file type. The struct starts zeroed, so a
// failed stat gives 0 and cannot pass for 0600.
mode_t modeOf(const QString& path) {
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 0777;
}

}  // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data is not a test but
// supplies the rows for the slot of the same name.
class EtimsConfigTest : public QObject {
    Q_OBJECT

private slots:
    void keepsEverySettingOwnerReadableOnly();
    void narrowsAFileOthersCouldRead();
    void namesWhatIsWrong_data();
    void namesWhatIsWrong();
    void twoBusinessesCannotShareAControlUnit();
};

// Sets the optional settings as well, because a field forgotten in either save or load would show
// only when it holds a value.
void EtimsConfigTest::keepsEverySettingOwnerReadableOnly() {
    QTemporaryDir directory;
    const QString path = directory.filePath(EtimsConfig::kFileName);
    BusinessConfig business = valid();
    business.taxableAmount = TaxableAmount::Exclusive;
    business.communicationKey = "ABCDEF0123456789ABCDEF0123456789";
    business.controlUnitId = "KRACU0100000001";
    business.items.insert("item00000000001", ItemTaxSetting{TaxBand::C, "KE2NTU0000001", "1010000000"});
    EtimsConfig config;
    config.put(business);
    config.save(path);
    QCOMPARE(modeOf(path), mode_t(0600));

    const EtimsConfig loaded = EtimsConfig::load(path);
    const BusinessConfig* read = loaded.find("business0000001");
    // Must come before the reads below: QVERIFY leaves the test when the business was not found,
    // so a null pointer is not followed.
    QVERIFY(read);
    QCOMPARE(read->taxableAmount, TaxableAmount::Exclusive);
    QCOMPARE(read->communicationKey, business.communicationKey);
    QCOMPARE(read->controlUnitId, business.controlUnitId);
    // The band is optional, so the expected value is wrapped to tell a stored C from no band at
    // all.
    QCOMPARE(read->items.value("item00000000001").band, std::optional(TaxBand::C));
    QCOMPARE(read->items.value("item00000000001").itemCode, QStringLiteral("KE2NTU0000001"));
    QVERIFY(read->problems().isEmpty());
    // A missing file loads as an empty configuration and not as an error.
    QVERIFY(EtimsConfig::load(directory.filePath("missing.json")).businesses().isEmpty());
}

void EtimsConfigTest::narrowsAFileOthersCouldRead() {
    QTemporaryDir directory;
    const QString path = directory.filePath(EtimsConfig::kFileName);
    EtimsConfig config;
    config.put(valid());
    config.save(path);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    // Loading is the step under test here. The mode is read only afterwards, to show that load
    // itself takes the access of others away again.
    QCOMPARE(EtimsConfig::load(path).businesses().size(), 1);
    QCOMPARE(modeOf(path), mode_t(0600));
}

// Each row names one field, the value to put in it and a piece of text expected among the
// problems.
void EtimsConfigTest::namesWhatIsWrong_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("problem");  // empty: acceptable
    // The accepted form in valid() is a capital letter, nine digits and a capital letter; this row
    // breaks the case and the next one has only eight digits.
    QTest::newRow("PIN in lower case") << "pin"
                                       << "p051234567a"
                                       << "kra_pin";
    QTest::newRow("PIN too short") << "pin"
                                   << "P05123456A"
                                   << "kra_pin";
    QTest::newRow("branch of one digit") << "branch"
                                         << "0"
                                         << "branch_id";
    QTest::newRow("no serial") << "serial"
                               << ""
                               << "device_serial";
    QTest::newRow("production") << "environment"
                                << "production"
                                << "";
    // Together with the two rows that follow, this marks the rule for addresses: plain http is
    // accepted on loopback only, https for other hosts too.
    QTest::newRow("simulator on loopback") << "environment"
                                           << "http://127.0.0.1:8089/"
                                           << "";
    QTest::newRow("https anywhere") << "environment"
                                    << "https://etims.example.org/etims-api/"
                                    << "";
    QTest::newRow("plain http off this machine") << "environment"
                                                 << "http://192.0.2.10:8089/"
                                                 << "loopback";
    // The expected text is the list of accepted names, so the message has to tell the user what
    // would work.
    QTest::newRow("unknown environment") << "environment"
                                         << "staging"
                                         << "sandbox, production";
}

void EtimsConfigTest::namesWhatIsWrong() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, problem);
    BusinessConfig business = valid();
    // A field name outside these four would change nothing and test the plain valid business, so a
    // new kind of row needs a line here.
    if (field == u"pin") business.kraPin = value;
    if (field == u"branch") business.branchId = value;
    if (field == u"serial") business.deviceSerial = value;
    if (field == u"environment") business.environment = value;
    const QString problems = business.problems().join("; ");
    // An acceptable row must give no problems at all, while a faulty one needs only to contain the
    // expected text among whatever is reported.
    if (problem.isEmpty()) {
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    } else {
        QVERIFY2(problems.contains(problem), qPrintable(problems));
    }
}

void EtimsConfigTest::twoBusinessesCannotShareAControlUnit() {
    EtimsConfig config;
    config.put(valid());
    // A different id but the same PIN and branch, which is the pair that must be unique.
    BusinessConfig other = valid();
    other.businessId = "business0000002";
    config.put(other);
    QVERIFY(config.problems().join(" ").contains("both use KRA PIN and branch P051234567A-00"));
    other.branchId = "01";
    // The id is the same as before, so this put has to replace the earlier entry; if it added a
    // third one, the clash would remain.
    config.put(other);
    QVERIFY(config.problems().isEmpty());
    // The address has a path and no slash at its end; the endpoint name must be added after that
    // path and not replace its last part.
    QCOMPARE(OscuEnvironment::fromName("http://127.0.0.1:8089/etims-api")
                 ->endpoint("saveTrnsSalesOsdc")
                 .toString(),
             QStringLiteral("http://127.0.0.1:8089/etims-api/saveTrnsSalesOsdc"));
}

// Gives the test a main with a core application only, so it needs no display.
QTEST_GUILESS_MAIN(EtimsConfigTest)
#include "etims_config_test.moc"
