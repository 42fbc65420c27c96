/*
 * Compares receipt texts and share links character by character with what is expected. One sample
 * receipt feeds the text tests, which change single fields to see lines appear, vanish or move.
 * The item tests call the line formatter directly to find where a row becomes too wide. The link
 * tests go from the number and the escaping rules up to whole mail and WhatsApp addresses, which
 * rely on both.
 */
#include "core/services/receipt_links.h"
#include "core/services/receipt_printer.h"

#include <QtTest>

namespace {

// A receipt with every optional line filled in; tests take a copy and blank what they need. The
// total is set by hand to match the lines: 2 x 150.00 + 99.50 = 399.50.
ReceiptDetails sampleReceipt() {
    ReceiptDetails receipt;
    receipt.businessName = QStringLiteral("Mama Mboga Stores");
    receipt.businessAddress = QStringLiteral("Moi Avenue, Nairobi");
    receipt.businessPhone = QStringLiteral("0712345678");
    receipt.businessEmail = QStringLiteral("shop@mboga.test");
    // A local wall-clock time, so the printed 14:07:31 does not depend on the time zone of the
    // machine.
    receipt.date = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 31));
    receipt.lines = {{QStringLiteral("Sugar 1kg"), 2, 150.0}, {QStringLiteral("Milk"), 1, 99.5}};
    receipt.total = 399.5;
    receipt.paymentMethod = QStringLiteral("M-Pesa");
    receipt.paymentReference = QStringLiteral("QX12AB");
    receipt.kraInvoiceId = QStringLiteral("KRA-0001");
    receipt.receiptNo = QStringLiteral("RCPT-1772708851000-42");
    receipt.seller = QStringLiteral("Jane");
    receipt.footer = ReceiptPrinter::kSaleFooter;
    return receipt;
}

}  // namespace

class ReceiptTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Fixes the order of the lines and the column widths together. An item row is name 15,
    // quantity 3, price 6 and total 7 characters with single blanks between, 34 in all, while the
    // column header is 35 wide. The business name is put in capitals.
    void wholeReceiptToTheCharacter() {
        const QString expected = QStringLiteral(
            "MAMA MBOGA STORES\n"
            "Moi Avenue, Nairobi\n"
            "Tel: 0712345678\n"
            "Email: shop@mboga.test\n"
            "================================\n"
            "RECEIPT #RCPT-1772708851000-42\n"
            "2026-03-05 14:07:31\n"
            "Sold by: Jane\n"
            "--------------------------------\n"
            "Item            Qty   Price   Total\n"
            "Sugar 1kg         2 150.00  300.00\n"
            "Milk              1  99.50   99.50\n"
            "--------------------------------\n"
            "TOTAL:                     399.50\n"
            "Payment: M-Pesa\n"
            "Ref: QX12AB\n"
            "KRA Invoice: KRA-0001\n"
            "\n"
            "Thank you for your purchase!\n");
        QCOMPARE(ReceiptPrinter::generateReceiptText(sampleReceipt()), expected);
    }

    // An absent value must take its whole line with it, label included, and leave no blank line
    // behind. Without items the column header and both rules stay, and a zero total still prints
    // as 0.00.
    void optionalLinesLeftOut() {
        ReceiptDetails receipt = sampleReceipt();
        receipt.businessName = QStringLiteral("ZANO POS");
        receipt.businessAddress.clear();
        receipt.businessPhone.clear();
        receipt.businessEmail.clear();
        receipt.seller.clear();
        receipt.paymentReference = QString();
        // The invoice is an optional without a value here, while the fields above hold empty
        // strings; both kinds of absence must drop the line.
        receipt.kraInvoiceId.reset();
        receipt.lines = {};
        receipt.total = 0;
        const QString expected = QStringLiteral(
            "ZANO POS\n"
            "================================\n"
            "RECEIPT #RCPT-1772708851000-42\n"
            "2026-03-05 14:07:31\n"
            "--------------------------------\n"
            "Item            Qty   Price   Total\n"
            "--------------------------------\n"
            "TOTAL:                       0.00\n"
            "Payment: M-Pesa\n"
            "\n"
            "Thank you for your purchase!\n");
        QCOMPARE(ReceiptPrinter::generateReceiptText(receipt), expected);
    }

    // A sale not on the server yet has no tax invoice: its receipt says one follows, just above the
    // footer, unless the invoice is there after all.
    void taxInvoiceToFollow_data() {
        // The flag and the invoice vary separately, because the notice needs both: the flag set
        // and no invoice. Each ending starts at the line before the blank one, so a stray line in
        // between would show up.
        QTest::addColumn<bool>("follows");
        QTest::addColumn<QString>("invoice");
        QTest::addColumn<QString>("ending");
        QTest::newRow("waiting sale")
            << true << QString() << "Ref: QX12AB\n\nTax invoice to follow\nThank you for your purchase!\n";
        QTest::newRow("waiting sale that has its invoice")
            << true << "KRA-0001"
            << "KRA Invoice: KRA-0001\n\nThank you for your purchase!\n";
        QTest::newRow("recorded sale")
            << false << QString() << "Ref: QX12AB\n\nThank you for your purchase!\n";
    }

    void taxInvoiceToFollow() {
        QFETCH(bool, follows);
        QFETCH(QString, invoice);
        QFETCH(QString, ending);
        ReceiptDetails receipt = sampleReceipt();
        receipt.taxInvoiceFollows = follows;
        // The table holds plain strings, so an empty one stands for no invoice. The explicit
        // optional gives both branches of the choice a common type.
        receipt.kraInvoiceId = invoice.isEmpty() ? std::nullopt : std::optional<QString>(invoice);
        const QString text = ReceiptPrinter::generateReceiptText(receipt);
        // Comparing the ending is enough here, as the upper part is covered by the whole-receipt
        // test.
        QVERIFY2(text.endsWith(ending), qPrintable(text));
    }

    // Rows up to the header's 35 characters stay on one line. A quantity of 100 with a total of
    // 1,000.00 gives 15+1+3+1+6+1+8 = 35 and fits; a quantity of 1000 makes it 36 and wraps. After
    // a wrap the figures are set flush right at 35 characters.
    void itemColumns_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short name padded to 15")
            << "Tea" << qint64(1) << 50.0 << "Tea               1  50.00   50.00";
        // The total outgrows its 7 characters by one and pushes the row from 34 to 35.
        QTest::newRow("total of 1,000.00 still fits the header's width")
            << "Nails" << qint64(100) << 10.0 << "Nails           100  10.00 1,000.00";
        // Wider than the column header: the name on a line of its own, the figures under their columns.
        QTest::newRow("20-character name wraps")
            << "Twenty chars exactly" << qint64(1) << 50.0
            << "Twenty chars exactly\n                   1  50.00   50.00";
        QTest::newRow("quantity of 1000 wraps")
            << "Nails" << qint64(1000) << 1.0 << "Nails\n               1000   1.00 1,000.00";
        // The price takes 8 characters instead of 6 and the total 8 instead of 7, so the row would
        // be 37 wide.
        QTest::newRow("price of 1,234.50 wraps")
            << "Drill" << qint64(1) << 1234.5 << "Drill\n                1 1,234.50 1,234.50";
        QTest::newRow("long name and a price in the ten thousands")
            << "Cordless Impact Drill 18V" << qint64(2) << 12500.0
            << "Cordless Impact Drill 18V\n              2 12,500.00 25,000.00";
        // An empty name still takes up its 15 blanks, which keeps the figures in their columns.
        QTest::newRow("empty name") << "" << qint64(2) << 5.0 << "                  2   5.00   10.00";
        QTest::newRow("negative price")
            << "Refund" << qint64(1) << -5.0 << "Refund            1  -5.00   -5.00";
    }

    void itemColumns() {
        QFETCH(QString, name);
        QFETCH(qint64, quantity);
        QFETCH(double, price);
        QFETCH(QString, expected);
        // The line total is not passed in: the formatter gets it from quantity times price, such
        // as 2 x 12,500.00 = 25,000.00.
        QCOMPARE(ReceiptPrinter::itemLine({name, quantity, price}), expected);
    }

    void whatsAppNumbers_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // The leading 0 gives way to the country code: 0712345678 becomes 254 followed by
        // 712345678, twelve digits.
        QTest::newRow("ten digits from 0") << "0712345678"
                                           << "254712345678";
        QTest::newRow("nine digits from 7") << "712345678"
                                            << "254712345678";
        // A number that already starts with 254 must come back unchanged, so normalising it twice
        // does no harm.
        QTest::newRow("already 254") << "254712345678"
                                     << "254712345678";
        QTest::newRow("plus gets 254 in front") << "+254712345678"
                                                << "254+254712345678";
        QTest::newRow("blanks around are trimmed") << "  0712345678 "
                                                   << "254712345678";
    }

    void whatsAppNumbers() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(ReceiptLinks::normaliseWhatsAppNumber(typed), expected);
    }

    // The rules are those of JavaScript's encodeURIComponent: letters, digits and the marks in the
    // second row stay, and other characters become percent-escaped UTF-8 bytes.
    void uriComponentEncoding_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // A blank becomes %20 and not a plus sign, which some readers would show as a literal
        // plus.
        QTest::newRow("space") << "Receipt RCPT-1-2"
                               << "Receipt%20RCPT-1-2";
        QTest::newRow("kept marks") << "a-b_c.d!e~f*g'h(i)j"
                                    << "a-b_c.d!e~f*g'h(i)j";
        QTest::newRow("line break") << "a\nb"
                                    << "a%0Ab";
        QTest::newRow("reserved") << "a&b=c?d#e/f+g:h"
                                  << "a%26b%3Dc%3Fd%23e%2Ff%2Bg%3Ah";
        // The percent sign must be escaped itself, or text such as 100%25 would change when
        // decoded.
        QTest::newRow("percent") << "100%"
                                 << "100%25";
        // One character can give several escapes: é is two bytes in UTF-8 and the euro sign three.
        QTest::newRow("non-ASCII as UTF-8 bytes") << QString::fromUtf8("Café €") << "Caf%C3%A9%20%E2%82%AC";
    }

    void uriComponentEncoding() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ReceiptLinks::encodeUriComponent(text), expected);
    }

    void emailAddress() {
        const QUrl url =
            ReceiptLinks::emailUrl(QStringLiteral(" buyer@mail.test "), QStringLiteral("RCPT-1-2"),
                                   QStringLiteral("A & B\nTotal: 10"));
        // The encoded form is compared because a readable form of the URL may show escapes
        // decoded. The & of the text must be %26, or it would end the body and begin another mail
        // field. The blanks around the address are gone.
        QCOMPARE(url.toEncoded(),
                 QByteArrayLiteral(
                     "mailto:buyer@mail.test?subject=Receipt%20RCPT-1-2&body=A%20%26%20B%0ATotal%3A%2010"));
    }

    void whatsAppAddress() {
        const QUrl url =
            ReceiptLinks::whatsAppUrl(QStringLiteral("0712345678"), QStringLiteral("A & B\n#1 ok?"));
        QCOMPARE(url.toEncoded(),
                 QByteArrayLiteral("https://wa.me/254712345678?text=A%20%26%20B%0A%231%20ok%3F"));
        // A typed '?' or '#' stays in the path and cannot start a query or fragment of its own.
        const QUrl odd = ReceiptLinks::whatsAppUrl(QStringLiteral("0712?text=x#y"), QStringLiteral("z"));
        // The query must carry the z of the message, not the x typed into the number.
        QCOMPARE(odd.query(QUrl::FullyEncoded), QStringLiteral("text=z"));
        QVERIFY(!odd.hasFragment());
    }
};

QTEST_GUILESS_MAIN(ReceiptTextTest)
#include "receipt_text_test.moc"
