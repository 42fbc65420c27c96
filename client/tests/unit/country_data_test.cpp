/*
 * Checks the built-in country table: its size, its order, the exact characters it holds and the
 * lookups that read it. Slots whose names end in _data fill a list of rows, and Qt Test then calls
 * the matching slot once per row, with QFETCH taking out the columns. Much here rests on table
 * order, because a currency shared by several countries resolves to the row that comes first.
 * Adding, removing or moving a country therefore means updating the count and the row numbers used
 * here.
 */
#include "core/data/country_data.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>

namespace {

// On screen these two are hard to tell from a plain hyphen and a plain space, so they are given by
// code point.
const QChar kNonBreakingHyphen(0x2011);
const QChar kNarrowNoBreakSpace(0x202F);

}  // namespace

// Qt Test finds the private slots through the meta-object, so the class needs Q_OBJECT. As it is
// declared in a .cpp file, its generated code has to be included at the end of that same file.
class CountryDataTest : public QObject {
    Q_OBJECT

private slots:
    void tableHasEveryCountryOnce() {
        const QList<CountryData::Country>& countries = CountryData::countries();
        // A failed QCOMPARE or QVERIFY returns from the slot at once, so the checks further down
        // can rely on the ones before them.
        QCOMPARE(countries.size(), 194);

        QSet<QString> names;
        static const QRegularExpression isoCode(QStringLiteral("^[A-Z]{3}$"));
        for (const CountryData::Country& country : countries) {
            // Repeated names collapse in the set, so one duplicate leaves it smaller than the list
            // and fails the size comparison after the loop.
            names.insert(country.name);
            QVERIFY2(!country.name.isEmpty() && country.name == country.name.trimmed(),
                     qPrintable(country.name));
            QVERIFY2(isoCode.match(country.currency).hasMatch(), qPrintable(country.name));
            QVERIFY2(!country.symbol.isEmpty(), qPrintable(country.name));
            // Only a leading space is refused. A trailing one has to stay possible, because
            // Morocco's symbol ends in a narrow no-break space.
            QVERIFY2(!country.symbol.startsWith(QLatin1Char(' ')), qPrintable(country.name));
        }
        QCOMPARE(names.size(), countries.size());

        QCOMPARE(countries.first().name, QStringLiteral("Afghanistan"));
        QCOMPARE(countries.last().name, QStringLiteral("Zimbabwe"));
        // names() must run parallel to countries(): the same index means the same country.
        // Comparing the sizes first keeps at(i) in range in the loop.
        QCOMPARE(CountryData::names().size(), countries.size());
        for (qsizetype i = 0; i < countries.size(); ++i)
            QCOMPARE(CountryData::names().at(i), countries.at(i).name);
    }

    // Picks rows whose text is easily damaged by retyping or by an editor, plus both ends of the
    // table. The row number also pins the position, so inserting a country shifts the expected
    // number of those after it.
    void rowsHoldTheirExactCharacters_data() {
        QTest::addColumn<int>("row");  // 1-based, as the table is numbered
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("symbol");

        QTest::newRow("first") << 1 << "Afghanistan"
                               << "AFN" << QString(QChar(0x060B));
        // The characters are stored in logical order: U+062F, a point, U+062C. An editor may draw
        // them from right to left, so the escapes show the real order.
        QTest::newRow("Algeria, right-to-left") << 3 << "Algeria"
                                                << "DZD" << QString::fromUtf16(u"\u062F.\u062C");
        QTest::newRow("Congo") << 39 << QString::fromUtf16(u"Congo (Congo\u2011Brazzaville)") << "XAF"
                               << "FCFA";
        QTest::newRow("Guinea-Bissau") << 69 << QString::fromUtf16(u"Guinea\u2011Bissau") << "XOF"
                                       << "CFA";
        QTest::newRow("Kenya") << 86 << "Kenya"
                               << "KES"
                               << "KSh";
        // U+0441 looks just like a Latin "c" but is a different character, so retyping the symbol
        // on a Latin keyboard would fail this row.
        QTest::newRow("Kyrgyzstan, Cyrillic es") << 89 << "Kyrgyzstan"
                                                 << "KGS" << QString(QChar(0x0441));
        // The symbol has two points and then U+202F; trimming the text would lose that last
        // character.
        QTest::newRow("Morocco") << 114 << "Morocco"
                                 << "MAD" << QString::fromUtf16(u"\u062F.\u0645.\u202F");
        QTest::newRow("Oman, trailing point") << 128 << "Oman"
                                              << "OMR" << QString::fromUtf16(u"\u0631.\u0639.");
        // Both letters are Cyrillic look-alikes of "S" and "M".
        QTest::newRow("Tajikistan, Cyrillic letters") << 170 << "Tajikistan"
                                                      << "TJS" << QString::fromUtf16(u"\u0405\u041C");
        QTest::newRow("Timor-Leste") << 173 << QString::fromUtf16(u"Timor\u2011Leste") << "USD"
                                     << "$";
        // The mark between "so" and "m" is U+02BB, not an apostrophe or a quotation mark.
        QTest::newRow("Uzbekistan, turned comma") << 187 << "Uzbekistan"
                                                  << "UZS" << QString::fromUtf16(u"so\u02BBm");
        QTest::newRow("Venezuela") << 190 << "Venezuela"
                                   << "VES"
                                   << "Bs.S";
        QTest::newRow("last") << 194 << "Zimbabwe"
                              << "USD"
                              << "$";
    }

    void rowsHoldTheirExactCharacters() {
        QFETCH(int, row);
        QFETCH(QString, name);
        QFETCH(QString, currency);
        QFETCH(QString, symbol);

        // Turns the 1-based row into a list index: row 194 reads index 193, the last one.
        const CountryData::Country& country = CountryData::countries().at(row - 1);
        QCOMPARE(country.name, name);
        QCOMPARE(country.currency, currency);
        QCOMPARE(country.symbol, symbol);
    }

    // Collects the countries that hold each special character, in table order, and compares them
    // with the short list expected to have them.
    void invisibleCharactersAppearOnlyWhereIntended() {
        QStringList hyphenated;
        QStringList withNarrowSpace;
        for (const CountryData::Country& country : CountryData::countries()) {
            if (country.name.contains(kNonBreakingHyphen)) hyphenated << country.name;
            // A plain hyphen is refused in names, so a hyphenated name has to use U+2011. Lookups
            // compare exactly, and a mix of the two would make some names impossible to find by
            // the expected spelling.
            QVERIFY2(!country.name.contains(QLatin1Char('-')), qPrintable(country.name));
            if (country.symbol.contains(kNarrowNoBreakSpace)) withNarrowSpace << country.name;
            QVERIFY2(!country.name.contains(kNarrowNoBreakSpace), qPrintable(country.name));
        }
        // The size is checked first so that at(0) to at(2) exist. Their order follows the table:
        // rows 39, 69 and 173.
        QCOMPARE(hyphenated.size(), 3);
        QVERIFY(hyphenated.at(0).startsWith(QStringLiteral("Congo")));
        QVERIFY(hyphenated.at(1).startsWith(QStringLiteral("Guinea")));
        QVERIFY(hyphenated.at(2).startsWith(QStringLiteral("Timor")));
        QCOMPARE(withNarrowSpace, QStringList{QStringLiteral("Morocco")});
        // Goes through the lookup as well, to show that it hands the symbol on without trimming
        // it.
        QVERIFY(CountryData::getCurrencySymbol(QStringLiteral("Morocco")).endsWith(kNarrowNoBreakSpace));
    }

    // Names must match exactly, including case and blanks. A name that is not found gives "$"
    // instead of an error, so a "$" result alone does not tell a dollar country from an unknown
    // one.
    void currencySymbolByCountryName_data() {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("symbol");

        QTest::newRow("Kenya") << "Kenya"
                               << "KSh";
        QTest::newRow("lower case") << "kenya"
                                    << "$";
        QTest::newRow("trailing blank") << "Kenya "
                                        << "$";
        QTest::newRow("empty") << ""
                               << "$";
        QTest::newRow("unknown") << "Atlantis"
                                 << "$";
        QTest::newRow("dollar country") << "Argentina"
                                        << "$";
        QTest::newRow("Tanzania") << "Tanzania"
                                  << "TSh";
        QTest::newRow("non-breaking hyphen") << QString::fromUtf16(u"Guinea\u2011Bissau") << "CFA";
        // It looks the same as the row before, but the plain hyphen is another character, so the
        // lookup misses and falls back to "$" instead of giving "CFA".
        QTest::newRow("plain hyphen does not match") << "Guinea-Bissau"
                                                     << "$";
        QTest::newRow("Morocco") << "Morocco" << QString::fromUtf16(u"\u062F.\u0645.\u202F");
    }

    void currencySymbolByCountryName() {
        QFETCH(QString, country);
        QFETCH(QString, symbol);
        QCOMPARE(CountryData::getCurrencySymbol(country), symbol);
    }

    void sharedCurrenciesResolveToTheirFirstRow_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("firstCountry");
        QTest::addColumn<QString>("symbol");

        QTest::newRow("EUR") << "EUR"
                             << "Andorra" << QString(QChar(0x20AC));
        // Timor-Leste in row 173 and Zimbabwe in row 194 use USD too; Ecuador wins because it
        // stands earlier in the table.
        QTest::newRow("USD") << "USD"
                             << "Ecuador"
                             << "$";
        QTest::newRow("XOF") << "XOF"
                             << "Benin"
                             << "CFA";
        QTest::newRow("XAF") << "XAF"
                             << "Cameroon"
                             << "FCFA";
        QTest::newRow("XCD") << "XCD"
                             << "Antigua and Barbuda"
                             << "$";
        QTest::newRow("AUD") << "AUD"
                             << "Australia"
                             << "A$";
        QTest::newRow("KES") << "KES"
                             << "Kenya"
                             << "KSh";
    }

    void sharedCurrenciesResolveToTheirFirstRow() {
        QFETCH(QString, currency);
        QFETCH(QString, firstCountry);
        QFETCH(QString, symbol);

        const std::optional<CountryData::Country> found = CountryData::findByCurrency(currency);
        // Must come before found-> is used, since reading an empty optional is undefined
        // behaviour.
        QVERIFY(found.has_value());
        QCOMPARE(found->name, firstCountry);
        // The expected text is wrapped in an optional because QCOMPARE wants the same type on both
        // sides.
        QCOMPARE(CountryData::symbolForCurrency(currency), std::optional<QString>(symbol));
    }

    // Compares the lookups with a plain front-to-back search for each row. An index in which later
    // rows overwrite earlier ones would fail here for shared currencies. By name, a row must find
    // itself, which works because names are unique.
    void everyLookupReturnsTheFirstMatchingRow() {
        const QList<CountryData::Country>& countries = CountryData::countries();
        for (qsizetype i = 0; i < countries.size(); ++i) {
            const CountryData::Country& row = countries.at(i);
            QCOMPARE(CountryData::findByName(row.name), std::optional<CountryData::Country>(row));

            // The search cannot reach the end, since the current row itself matches at the latest,
            // so dereferencing the result is valid.
            const auto firstWithCurrency =
                std::find_if(countries.cbegin(), countries.cend(),
                             [&](const auto& c) { return c.currency == row.currency; });
            QCOMPARE(CountryData::findByCurrency(row.currency),
                     std::optional<CountryData::Country>(*firstWithCurrency));
        }
    }

    void unknownValuesAreNotFound_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << "";
        QTest::newRow("lower-case code") << "kes";
        QTest::newRow("unknown code") << "ZZZ";
        QTest::newRow("lower-case name") << "kenya";
        QTest::newRow("padded") << " KES";
    }

    // Tries each value both as a name and as a code. Unlike getCurrencySymbol, these lookups put
    // nothing in place of a miss: the optional stays empty.
    void unknownValuesAreNotFound() {
        QFETCH(QString, value);
        QVERIFY(!CountryData::findByName(value).has_value());
        QVERIFY(!CountryData::findByCurrency(value).has_value());
        QVERIFY(!CountryData::symbolForCurrency(value).has_value());
    }

    // Takes countries that share a currency with others. The code alone cannot lead back to them:
    // "USD" finds Ecuador even if Zimbabwe was meant, and "AUD" finds Australia, not Kiribati. The
    // name has to be the key.
    void countriesSharingAPickedCurrency_data() {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("currency");
        QTest::newRow("Ecuador") << "Ecuador"
                                 << "USD";
        QTest::newRow("Zimbabwe") << "Zimbabwe"
                                  << "USD";
        QTest::newRow("Palestine") << "Palestine"
                                   << "ILS";
        QTest::newRow("Kiribati") << "Kiribati"
                                  << "AUD";
    }

    void countriesSharingAPickedCurrency() {
        QFETCH(QString, country);
        QFETCH(QString, currency);
        const std::optional<CountryData::Country> found = CountryData::findByName(country);
        QVERIFY(found.has_value());
        QCOMPARE(found->currency, currency);
    }

    // The picker narrows the names with a case-insensitive "contains"; the table must give these hits.
    void caseInsensitiveSearchOverNames_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        // Hits may lie inside a word, as in "Mozambique", and they keep the order of the table.
        QTest::newRow("zam") << "zam" << QStringList{"Mozambique", "Zambia"};
        QTest::newRow("GUINEA") << "GUINEA"
                                << QStringList{"Equatorial Guinea", "Guinea",
                                               QString::fromUtf16(u"Guinea\u2011Bissau"), "Papua New Guinea"};
    }

    void caseInsensitiveSearchOverNames() {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        QCOMPARE(CountryData::names().filter(typed, Qt::CaseInsensitive), shown);
    }
};

QTEST_MAIN(CountryDataTest)
#include "country_data_test.moc"
