/*
 * Pins the contents of the business category table and the rules of its lookup. One data-driven
 * test checks position, key, label and code prefix of each row, a second walks the whole list for
 * uniqueness and format, and a third feeds findByKey with hits and near misses. Adding, renaming
 * or reordering a category therefore means changing the rows here together with the literal size
 * 10 used in two of the tests.
 */
#include "core/data/business_categories.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

class BusinessCategoriesTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this slot first and then calls the slot of the same name without the _data
    // suffix once per row, so the column names and types must match the QFETCH calls there.
    void listsTheTenCategoriesInOrder_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("codePrefix");

        QTest::newRow("boutique") << 0 << "boutique"
                                  << "Boutique"
                                  << "BOU";
        QTest::newRow("pharmacy") << 1 << "pharmacy"
                                  << "Pharmacy"
                                  << "PHA";
        QTest::newRow("hardware") << 2 << "hardware"
                                  << "Hardware"
                                  << "HAR";
        QTest::newRow("beauty") << 3 << "beauty"
                                << "Beauty & Cosmetics"
                                << "BEA";
        QTest::newRow("liquor") << 4 << "liquor"
                                << "Liquor Store"
                                << "LIQ";
        QTest::newRow("bookshop") << 5 << "bookshop"
                                  << "Bookshop"
                                  << "BOO";
        QTest::newRow("electronics") << 6 << "electronics"
                                     << "Electronics & Appliances"
                                     << "ELE";
        QTest::newRow("timber") << 7 << "timber"
                                << "Timberyard & Furniture"
                                << "TIM";
        QTest::newRow("nursery") << 8 << "nursery"
                                 << "Tree Nursery"
                                 << "NUR";
        QTest::newRow("general") << 9 << "general"
                                 << "General Store (Mini-Mart)"
                                 << "GEN";
    }

    void listsTheTenCategoriesInOrder() {
        QFETCH(int, position);
        QFETCH(QString, key);
        QFETCH(QString, label);
        QFETCH(QString, codePrefix);

        const QList<BusinessCategories::Category>& all = BusinessCategories::all();
        // The size is compared before any access by position: a failed QCOMPARE leaves the test
        // function, so a shorter list fails here and at(9) is not reached out of range.
        QCOMPARE(all.size(), 10);
        QCOMPARE(all.at(position).key, key);
        QCOMPARE(all.at(position).label, label);
        QCOMPARE(all.at(position).codePrefix, codePrefix);
    }

    void entriesAreDistinctAndComplete() {
        QSet<QString> keys, labels, prefixes, icons;
        // The pattern is anchored at both ends and takes upper-case hex digits only: "#1A2B3C"
        // matches, while "#1a2b3c" and "#FFF" do not.
        static const QRegularExpression colour(QStringLiteral("^#[0-9A-F]{6}$"));
        for (const BusinessCategories::Category& category : BusinessCategories::all()) {
            keys.insert(category.key);
            labels.insert(category.label);
            prefixes.insert(category.codePrefix);
            icons.insert(category.icon);
            QVERIFY2(!category.icon.isEmpty(), qPrintable(category.key));
            QVERIFY2(colour.match(category.color).hasMatch(),
                     qPrintable(category.key + ": " + category.color));
            // Every key is stored lower case; business codes are matched against it that way.
            QCOMPARE(category.key, category.key.toLower());
        }
        // A set drops duplicates, so ten entries in each prove that no two categories share a
        // value; one repeated icon would leave icons at 9.
        QCOMPARE(keys.size(), 10);
        QCOMPARE(labels.size(), 10);
        QCOMPARE(prefixes.size(), 10);
        QCOMPARE(icons.size(), 10);
    }

    void findsByExactKeyOnly_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expectedLabel");  // empty: not found

        QTest::newRow("general") << "general"
                                 << "General Store (Mini-Mart)";
        QTest::newRow("liquor") << "liquor"
                                << "Liquor Store";
        // The text shown to the user must not work as a key, even though the same category is
        // found under "general".
        QTest::newRow("label is not a key") << "General Store (Mini-Mart)"
                                            << "";
        QTest::newRow("other case") << "General"
                                    << "";
        // The lookup does not trim, so a caller holding padded text has to clean it first.
        QTest::newRow("padded") << " general"
                                << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("unknown") << "bakery"
                                 << "";
    }

    void findsByExactKeyOnly() {
        QFETCH(QString, key);
        QFETCH(QString, expectedLabel);

        const std::optional<BusinessCategories::Category> found = BusinessCategories::findByKey(key);
        // An empty expected label stands for "not found", which keeps hits and misses in one
        // table.
        if (expectedLabel.isEmpty()) {
            QVERIFY(!found.has_value());
        } else {
            QVERIFY(found.has_value());
            QCOMPARE(found->key, key);
            QCOMPARE(found->label, expectedLabel);
        }
    }
};

QTEST_MAIN(BusinessCategoriesTest)
#include "business_categories_test.moc"
