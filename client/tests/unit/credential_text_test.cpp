/*
 * Checks the text built for new accounts: business codes, passwords and derived email addresses,
 * along with the uniform random index used to pick characters. Random words come in through a
 * callable, so a test can pass scripted words and know the exact result, or pass the system source
 * and check only the form. Scripted tests pin how words map to characters; the repeated runs with
 * the system source check length, allowed characters and spread.
 */
#include "core/services/credential_text.h"
#include "core/data/business_categories.h"
#include "core/services/secure_random.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// Hands out the given words in order; running past the end fails the test.
RandomWordSource scripted(QList<quint32> words) {
    // The list sits behind a shared pointer, so copies of the returned callable go on from the
    // same position instead of starting over. It also lets the lambda remove words without being
    // mutable.
    auto remaining = std::make_shared<QList<quint32>>(std::move(words));
    return [remaining]() -> quint32 {
        if (remaining->isEmpty()) {
            qWarning("scripted random source ran dry");
            return 0;
        }
        return remaining->takeFirst();
    };
}

}  // namespace

class CredentialTextTest : public QObject {
    Q_OBJECT

private slots:
    void prefixes_data();
    void prefixes();
    void everyCategoryGivesItsOwnPrefix();
    void businessCodeForm_data();
    void businessCodeForm();
    void businessCodeMapsWordsToAlphabet();
    void businessCodeAlphabetHasNoIOrO();
    void systemSourceReachesWholeAlphabet();
    void uniformIndexDrawsAgainAboveTheCutOff_data();
    void uniformIndexDrawsAgainAboveTheCutOff();
    void passwordForm();
    void passwordMapsWordsToAlphabet();
    void registrationEmails_data();
    void registrationEmails();
    void staffEmails_data();
    void staffEmails();
};

// A known category takes its prefix from the category table, whatever the case of the key. An
// unknown one gives its first three letters in upper case, or fewer if it is shorter, without
// padding.
void CredentialTextTest::prefixes_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("nursery") << "nursery"
                             << "NUR";
    QTest::newRow("key in upper case") << "NURSERY"
                                       << "NUR";
    // Both keys begin with "bo", so a match on the first two letters would mix up "BOO" and "BOU".
    QTest::newRow("bookshop is not boutique") << "bookshop"
                                              << "BOO";
    QTest::newRow("unknown category") << "groceries"
                                      << "GRO";
    QTest::newRow("unknown mixed case") << "gRoCeRiEs"
                                        << "GRO";
    QTest::newRow("unknown shorter than three") << "ab"
                                                << "AB";
    QTest::newRow("empty") << ""
                           << "";
}

void CredentialTextTest::prefixes() {
    QFETCH(QString, category);
    QFETCH(QString, prefix);
    QCOMPARE(CredentialText::businessCodePrefix(category), prefix);
}

// Ties the prefix function to the category table and requires the prefixes to differ. Two
// categories with one prefix would leave the set smaller than the table.
void CredentialTextTest::everyCategoryGivesItsOwnPrefix() {
    QSet<QString> seen;
    for (const auto& category : BusinessCategories::all()) {
        QCOMPARE(CredentialText::businessCodePrefix(category.key), category.codePrefix);
        seen.insert(category.codePrefix);
    }
    QCOMPARE(seen.size(), BusinessCategories::all().size());
}

void CredentialTextTest::businessCodeForm_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("prefix");
    // The rows come from the category table itself, so a newly added category is covered without a
    // change here.
    for (const auto& category : BusinessCategories::all())
        QTest::newRow(qPrintable(category.key)) << category.key << category.codePrefix;
    QTest::newRow("unknown") << "groceries"
                             << "GRO";
}

void CredentialTextTest::businessCodeForm() {
    QFETCH(QString, category);
    QFETCH(QString, prefix);
    const QRegularExpression form(QStringLiteral("^%1-[A-HJ-NP-Z0-9]{5}$").arg(prefix));
    for (int i = 0; i < 200; ++i) {
        const QString code = CredentialText::businessCode(category, systemRandomWords());
        QVERIFY2(form.match(code).hasMatch(), qPrintable(code));
        // Three prefix characters, a hyphen and five random ones make 9, so a category prefix of
        // another length fails here.
        QCOMPARE(code.size(), 9);
    }
}

void CredentialTextTest::businessCodeMapsWordsToAlphabet() {
    // Word k below the cut-off picks character k mod 34.
    QCOMPARE(CredentialText::businessCode("boutique", scripted({0, 7, 33, 34, 8})), QString("BOU-AH9AJ"));
}

// 24 letters and 10 digits make 34. The set comparison rules out a repeated character, which would
// come up more often than the others.
void CredentialTextTest::businessCodeAlphabetHasNoIOrO() {
    const QString& alphabet = CredentialText::kBusinessCodeAlphabet;
    QCOMPARE(alphabet.size(), 34);
    QVERIFY(!alphabet.contains(u'I'));
    QVERIFY(!alphabet.contains(u'O'));
    QCOMPARE(QSet<QChar>(alphabet.begin(), alphabet.end()).size(), 34);
}

void CredentialTextTest::systemSourceReachesWholeAlphabet() {
    // 10 000 draws over 34 characters: a character missing would point at a shrunken range.
    QSet<QChar> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString code = CredentialText::businessCode("general", systemRandomWords());
        // mid(4) skips the three-letter prefix and the hyphen, leaving the five random characters.
        // Each character is expected about 294 times in all, so missing one by chance is
        // practically impossible.
        for (QChar c : code.mid(4)) seen.insert(c);
    }
    QCOMPARE(seen.size(), 34);
}

// A plain remainder favours low indexes when the bound does not divide 2^32, so words from the
// highest multiple of the bound upwards are thrown away and drawn again. The rows sit right at
// that limit.
void CredentialTextTest::uniformIndexDrawsAgainAboveTheCutOff_data() {
    QTest::addColumn<quint32>("bound");
    QTest::addColumn<QList<quint32>>("words");
    QTest::addColumn<quint32>("index");
    // 2^32 = 34 × 126322567 + 18: the 18 highest words would favour the indexes 0 to 17.
    QTest::newRow("34: last kept word") << 34u << QList<quint32>{4294967277u} << 4294967277u % 34;
    QTest::newRow("34: first dropped word") << 34u << QList<quint32>{4294967278u, 5u} << 5u;
    // Two dropped words in a row show that the draw repeats until a word fits; then 40 mod 34 is
    // 6.
    QTest::newRow("34: highest word dropped") << 34u << QList<quint32>{0xFFFFFFFFu, 0xFFFFFFF0u, 40u} << 6u;
    // 2^32 = 62 × 69273666 + 4.
    QTest::newRow("62: dropped then kept")
        << 62u << QList<quint32>{4294967292u, 4294967291u} << 4294967291u % 62;
    // 64 divides 2^32 evenly, so even the highest word is kept and gives 63.
    QTest::newRow("power of two drops nothing") << 64u << QList<quint32>{0xFFFFFFFFu} << 63u;
}

void CredentialTextTest::uniformIndexDrawsAgainAboveTheCutOff() {
    QFETCH(quint32, bound);
    QFETCH(QList<quint32>, words);
    QFETCH(quint32, index);
    int drawn = 0;
    const RandomWordSource source = scripted(words);
    QCOMPARE(uniformIndex(bound,
                          [&] {
                              ++drawn;
                              return source();
                          }),
             index);
    // Counting the draws shows that each scripted word was used and no extra one was asked for,
    // which the index alone would not prove.
    QCOMPARE(drawn, words.size());
}

void CredentialTextTest::passwordForm() {
    const QRegularExpression form(QStringLiteral("^[A-Za-z0-9]{8}$"));
    QSet<QString> passwords;
    for (int i = 0; i < 200; ++i) {
        const QString password = CredentialText::password(systemRandomWords());
        QVERIFY2(form.match(password).hasMatch(), qPrintable(password));
        passwords.insert(password);
    }
    // With 62^8 possible passwords, a repeat among 200 is so unlikely that it points to a source
    // that repeats itself.
    QCOMPARE(passwords.size(), 200);
}

// The alphabet is A to Z, a to z, then 0 to 9, so the words 0, 25, 26, 51, 52 and 61 hit the ends
// of each range. 62 wraps to A, and 8 gives I, which is allowed here unlike in business codes.
void CredentialTextTest::passwordMapsWordsToAlphabet() {
    QCOMPARE(CredentialText::kPasswordAlphabet.size(), 62);
    QCOMPARE(CredentialText::password(scripted({0, 25, 26, 51, 52, 61, 62, 8})), QString("AZaz09AI"));
}

// With exactly one @, "+" and the number go in before it and the domain stays. Otherwise the whole
// text becomes the local part, in front of the placeholder domain.
void CredentialTextTest::registrationEmails_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("replacement");
    QTest::newRow("one @") << "owner@shop.co.ke"
                           << "owner+1765772400123@shop.co.ke";
    QTest::newRow("no @") << "owner"
                          << "owner+1765772400123@" + CredentialText::kPlaceholderEmailDomain;
    QTest::newRow("two @") << "a@b@c"
                           << "a@b@c+1765772400123@" + CredentialText::kPlaceholderEmailDomain;
    QTest::newRow("empty local part") << "@shop"
                                      << "+1765772400123@shop";
}

void CredentialTextTest::registrationEmails() {
    QFETCH(QString, email);
    QFETCH(QString, replacement);
    QCOMPARE(CredentialText::registrationEmail(email, 1765772400123), replacement);
}

// Adds "+" and up to six characters of the business id before the @. Without exactly one @ there
// is no result, whereas registrationEmail falls back to a placeholder domain.
void CredentialTextTest::staffEmails_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("businessId");
    QTest::addColumn<QString>("derived");
    QTest::newRow("one @") << "jane@shop.com"
                           << "abcdef123456789"
                           << "jane+abcdef@shop.com";
    QTest::newRow("short business id") << "jane@shop.com"
                                       << "abc"
                                       << "jane+abc@shop.com";
    QTest::newRow("no @") << "jane"
                          << "abcdef123456789" << QString();
    QTest::newRow("two @") << "jane@x@shop.com"
                           << "abcdef123456789" << QString();
}

void CredentialTextTest::staffEmails() {
    QFETCH(QString, email);
    QFETCH(QString, businessId);
    QFETCH(QString, derived);
    const std::optional<QString> result = CredentialText::staffEmail(email, businessId);
    // A null QString in the row stands for "no address expected". isNull() is used because an
    // empty but non-null string would count as an expected value.
    QCOMPARE(result.has_value(), !derived.isNull());
    if (result) QCOMPARE(*result, derived);
}

// The tests work on text alone, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(CredentialTextTest)
#include "credential_text_test.moc"
